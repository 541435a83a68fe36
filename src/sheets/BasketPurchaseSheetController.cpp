/*
 * Shows one basket sheet at a time in a window of its own. Showing closes the earlier window,
 * makes a new model and view, connects the model's close callback and only then starts finding the
 * items. The controller owns the window, and closing, whether asked for by the model or by other
 * code, hides it at once and deletes it later. One shared instance serves the application and can
 * be replaced.
 */
#include "sheets/BasketPurchaseSheetController.h"

#include "config/Analytics.h"
#include "foundation/text/UnicodeText.h"
#include "platform/Replaceable.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/WindowPlacement.h"
#include "sheets/BasketPurchaseSheetView.h"
#include "uikit/OVPalette.h"

#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

namespace {

std::shared_ptr<BasketPurchaseSheetController> liveBasketPurchaseSheetController()
{
    static const auto controller = std::make_shared<BasketPurchaseSheetController>();
    return controller;
}

Replaceable<BasketPurchaseSheetController>& installedBasketPurchaseSheetController()
{
    static Replaceable<BasketPurchaseSheetController> controller(&liveBasketPurchaseSheetController);
    return controller;
}

} // namespace

BasketPurchaseSheetWindow::BasketPurchaseSheetWindow(const QString& title)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // The controller owns the window through a unique_ptr; if closing deleted it, that pointer
    // would dangle.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(kWidth, kHeight);
    setWindowTitle(withoutDirectionControls(title));
}

void BasketPurchaseSheetWindow::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OVPalette::paper().color());
}

BasketPurchaseSheetController::Dependencies BasketPurchaseSheetController::Dependencies::live()
{
    Dependencies deps;
    deps.makeModel = [](const QList<BasketItem>& items, const QString& title) {
        return BasketPurchaseSheetModel::make(items, title);
    };
    deps.capture = captureAnalyticsEvent;
    return deps;
}

BasketPurchaseSheetController::BasketPurchaseSheetController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

BasketPurchaseSheetController::~BasketPurchaseSheetController()
{
    // The shared controller goes at exit, after the application: its window can no longer be deleted.
    if (!qApp)
        (void)m_window.release();
}

std::shared_ptr<BasketPurchaseSheetController> BasketPurchaseSheetController::shared()
{
    return installedBasketPurchaseSheetController().get();
}

std::shared_ptr<BasketPurchaseSheetController> BasketPurchaseSheetController::setShared(
    std::shared_ptr<BasketPurchaseSheetController> controller)
{
    return installedBasketPurchaseSheetController().replace(std::move(controller));
}

void BasketPurchaseSheetController::show(const QList<BasketItem>& items, const QString& title)
{
    // A window the user has closed is only hidden and still held here, so closing it once more
    // does nothing new.
    if (m_window)
        m_window->close();

    // makeModel has to be set, as it is called without a test; capture may be left empty.
    m_model = m_dependencies.makeModel(items, title);

    auto window = std::make_unique<BasketPurchaseSheetWindow>(title);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BasketPurchaseSheetView(m_model));
    placeWindowFrom(window.get());
    addCloseKeys(window.get(), false);
    window->show();
    window->raise();
    ActivationPolicy::shared().activateIgnoringOtherApps(window.get());
    // The earlier window goes once the event loop is back: show may run inside one of its own buttons.
    if (m_window)
        m_window.release()->deleteLater();
    // By now m_window is empty. Assigning over the earlier window would delete it on the spot.
    m_window = std::move(window);

    // With no items the card id is sent as an empty string.
    if (m_dependencies.capture)
        m_dependencies.capture(QStringLiteral("commerce_sheet_opened"),
                               {{QStringLiteral("card_id"), items.isEmpty() ? QString() : items.first().suggestion.id},
                                {QStringLiteral("source"), QStringLiteral("basket")}});

    // The model may outlive the controller, so the callback holds a guarded pointer and does
    // nothing once the controller is gone.
    QPointer<BasketPurchaseSheetController> self(this);
    m_model->setOnClose([self] {
        if (self)
            self->close();
    });
    // Comes last, so that a close asked for by the model finds the window and the callback in
    // place.
    m_model->findItems();
}

void BasketPurchaseSheetController::close()
{
    // Without a window only the model is let go, so calling close twice does no harm.
    if (m_window) {
        m_window->close();
        // Deleted once the event loop is back: close may run inside one of the window's own buttons.
        m_window.release()->deleteLater();
    }
    m_model.reset();
}

} // namespace orvane
