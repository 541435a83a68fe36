#include "sheets/CommercePurchaseSheetController.h"

#include "config/Analytics.h"
#include "engine/Suggestion.h"
#include "foundation/time/AppTimeZone.h"
#include "platform/Replaceable.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/WindowPlacement.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/CommercePurchaseSheetView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Whether the focus is in a field whose caret the arrow keys move.
bool isTextEditor(const QWidget* widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

std::shared_ptr<CommercePurchaseSheetController> liveCommercePurchaseSheetController()
{
    static const auto controller = std::make_shared<CommercePurchaseSheetController>();
    return controller;
}

Replaceable<CommercePurchaseSheetController>& installedCommercePurchaseSheetController()
{
    static Replaceable<CommercePurchaseSheetController> controller(&liveCommercePurchaseSheetController);
    return controller;
}

} // namespace

CommercePurchaseSheetWindow::CommercePurchaseSheetWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(kWidth, kHeight);
    setWindowTitle(tr("Purchase"));
}

void CommercePurchaseSheetWindow::closeEvent(QCloseEvent* event)
{
    emit aboutToClose();
    event->accept();
}

CommercePurchaseSheetController::Dependencies CommercePurchaseSheetController::Dependencies::live()
{
    Dependencies deps;
    deps.makeModel = [](const Suggestion& suggestion) {
        return std::make_unique<CommercePurchaseSheetModel>(suggestion);
    };
    deps.capture = captureAnalyticsEvent;
    return deps;
}

CommercePurchaseSheetController::CommercePurchaseSheetController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

CommercePurchaseSheetController::~CommercePurchaseSheetController()
{
    removeKeyMonitor();
    // The shared controller goes at exit, after the application: its window can no longer be deleted.
    if (!qApp) {
        (void)m_window.release();
        m_asides.abandon();
    }
}

CommercePurchaseSheetModel* CommercePurchaseSheetController::model() const
{
    return m_model;
}

CommercePurchaseSheetView* CommercePurchaseSheetController::view() const
{
    return m_view;
}

std::shared_ptr<CommercePurchaseSheetController> CommercePurchaseSheetController::shared()
{
    return installedCommercePurchaseSheetController().get();
}

std::shared_ptr<CommercePurchaseSheetController> CommercePurchaseSheetController::setShared(
    std::shared_ptr<CommercePurchaseSheetController> controller)
{
    return installedCommercePurchaseSheetController().replace(std::move(controller));
}

void CommercePurchaseSheetController::show(const Suggestion& suggestion, const QString& source,
                                           const std::optional<Prepared>& prepared,
                                           const std::optional<QString>& candidateID, bool reselect)
{
    m_asides.releaseClosed();
    // What the user is in the middle of buying stays on screen as it is.
    if (m_window && m_window->isVisible() && m_model && m_model->isUserMidPurchase())
        setAside();
    // An open sheet goes first and reports its own closing: left open, its Dismiss would close this one.
    if (m_window)
        close();
    removeKeyMonitor();

    std::unique_ptr<CommercePurchaseSheetModel> model = m_dependencies.makeModel(suggestion);
    if (m_dependencies.capture)
        model->setAnalyticsCapture(m_dependencies.capture);

    auto window = std::make_unique<CommercePurchaseSheetWindow>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new CommercePurchaseSheetView(AppTimeZoneRevision::shared(), *model);
    layout->addWidget(view);
    // Children go in order: the view, which reads the model, before the model.
    model->setParent(window.get());
    // Its purchase is seen only while its window shows: closed with the title bar's button the window lives on hidden,
    // and an end that reaches it then is told by a notification.
    model->setOnScreen([shown = QPointer<QWidget>(window.get())] { return shown && shown->isVisible(); });
    m_model = model.release();
    m_view = view;

    placeWindowFrom(window.get());
    if (const QList<QWidget*> aside = windowsAside(); !aside.isEmpty())
        placeBeside(window.get(), aside.last());
    addCloseKeys(window.get(), false);
    window->show();
    ActivationPolicy::shared().activateIgnoringOtherApps(window.get());
    m_window = std::move(window);

    installKeyMonitor();
    reportOpened(*m_window, *m_model, source);

    QPointer<CommercePurchaseSheetController> self(this);
    m_model->setOnClose([self] {
        if (self)
            self->close();
    });

    if (!prepared)
        m_model->loadIntent();
    else
        m_model->applySelection(prepared->first, prepared->second, candidateID, reselect);
}

void CommercePurchaseSheetController::reportOpened(CommercePurchaseSheetWindow& window,
                                                   CommercePurchaseSheetModel& model, const QString& source)
{
    const auto capture = m_dependencies.capture;
    const QString cardID = model.suggestion().id;
    if (capture)
        capture(QStringLiteral("commerce_sheet_opened"),
                {{QStringLiteral("card_id"), cardID}, {QStringLiteral("source"), source}});

    // Once per sheet, from this window's close, with what this show knew.
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<CommercePurchaseSheetModel> watched(&model);
    *connection = connect(
        &window, &CommercePurchaseSheetWindow::aboutToClose, this, [capture, cardID, source, watched, connection] {
            QObject::disconnect(*connection);
            if (capture)
                capture(QStringLiteral("commerce_sheet_closed"),
                        {{QStringLiteral("card_id"), cardID},
                         {QStringLiteral("source"), source},
                         {QStringLiteral("closed_without_action"), watched ? !watched->tookAction() : true}});
        });
}

void CommercePurchaseSheetController::closeIfShowing(const QString& intentID)
{
    if (!m_model || !m_model->intent() || m_model->intent()->id != intentID)
        return;
    if (const auto& onClose = m_model->onClose())
        onClose();
}

QList<QWidget*> CommercePurchaseSheetController::windowsAside() const
{
    return m_asides.open();
}

void CommercePurchaseSheetController::setAside()
{
    m_asides.add(std::move(m_window), m_model);
    m_model = nullptr;
    m_view = nullptr;
}

void CommercePurchaseSheetController::close()
{
    if (m_asides.empty())
        removeKeyMonitor();
    // The window reports its closing here, while the model is still there.
    if (m_window)
        m_window->close();
    release();
}

void CommercePurchaseSheetController::release()
{
    m_view = nullptr;
    m_model = nullptr;
    // Deleted once the event loop is back: close may run inside one of the window's own buttons. The model goes
    // with it, so a reply that arrives later finds nothing.
    if (m_window) {
        m_window->hide();
        m_window.release()->deleteLater();
    }
}

void CommercePurchaseSheetController::installKeyMonitor()
{
    if (m_keyMonitor)
        return;
    qApp->installEventFilter(this);
    m_keyMonitor = true;
}

void CommercePurchaseSheetController::removeKeyMonitor()
{
    if (!m_keyMonitor)
        return;
    if (qApp)
        qApp->removeEventFilter(this);
    m_keyMonitor = false;
}

bool CommercePurchaseSheetController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* widget = qobject_cast<const QWidget*>(watched);
    const QWidget* active = QApplication::activeWindow();
    if (!widget || !active || widget->window() != active)
        return false;
    // The sheet on show or one set aside, whichever has the keyboard.
    QPointer<CommercePurchaseSheetModel> model;
    if (active == m_window.get())
        model = m_model;
    for (const auto& aside : m_asides.all()) {
        if (active == aside.window.get())
            model = aside.model;
    }
    if (!model)
        return false;
    if (isTextEditor(QApplication::focusWidget()))
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    int delta = 0;
    if (key->key() == Qt::Key_Left)
        delta = -1;
    else if (key->key() == Qt::Key_Right)
        delta = 1;
    else
        return false;
    model->stepOption(delta);
    return true;
}

} // namespace orvane
