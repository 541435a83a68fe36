/*
 * Opens buyer windows and looks after the models behind them. One window is current, held with its
 * model and view, and windows that were in use when another request came are kept in m_asides. A
 * request gets its own model, whose callbacks are tied to it alone; the model is put on screen, in
 * the current window or a new one, and only then started. Closing arrives through the event
 * filter, which stops the model and leaves both model and window to be deleted later.
 */
#include "buyer/BuyerWindowController.h"

#include "actions/AppActions.h"
#include "buyer/BuyerSurfaceView.h"
#include "config/Analytics.h"
#include "platform/Replaceable.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/WindowPlacement.h"
#include "sheets/CommercePurchaseSheetController.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace orvane {

namespace {

const QString kWindowName = QStringLiteral("orvane.buyer");

// Built on the first call and held by a static, so it can be destroyed after main has returned and
// the application object is gone, the case the destructor checks for.
std::shared_ptr<BuyerWindowController> liveBuyerWindowController()
{
    static const auto controller = std::make_shared<BuyerWindowController>();
    return controller;
}

Replaceable<BuyerWindowController>& installedBuyerWindowController()
{
    static Replaceable<BuyerWindowController> controller(&liveBuyerWindowController);
    return controller;
}

} // namespace

BuyerWindowController::Deps BuyerWindowController::Deps::live()
{
    Deps deps;
    deps.modelDeps = [] { return BuyerSurfaceModel::Deps::live(); };
    // The screen of the window the purchase comes from.
    deps.mainScreenVisibleArea = []() -> std::optional<QRect> {
        // The available geometry leaves out areas the system reserves, such as a taskbar. With no
        // screen found, makeWindow falls back to the ideal size.
        if (QScreen* screen = screenForWindowFrom(QApplication::activeWindow()))
            return screen->availableGeometry();
        return std::nullopt;
    };
    deps.capture = [](const QString& event, const AnalyticsProperties& properties) {
        captureAnalyticsEvent(event, properties);
    };
    deps.promptPurchaseSearch = [](const QString& text, const QString& source, int attempt) {
        if (AppActions* delegate = AppActions::shared())
            delegate->promptPurchaseSearch(text, source, attempt);
    };
    deps.policy = &ActivationPolicy::shared();
    return deps;
}

BuyerWindowController::BuyerWindowController(Deps deps)
    : m_deps(std::move(deps))
{
    // present uses the policy without a check, so it must be set here; the function members may
    // stay empty, since each is tested before it is called.
    if (!m_deps.policy)
        m_deps.policy = &ActivationPolicy::shared();
}

BuyerWindowController::~BuyerWindowController()
{
    // After the application is gone its views can no longer draw, so the model must not tell them anything, and
    // there is nothing left to delete them with.
    if (!QCoreApplication::instance())
        return;
    if (m_model)
        m_model->stop();
    // The window goes before the model because the view inside it reads that model.
    delete m_window;
    delete m_model;
    for (const Aside& aside : std::as_const(m_asides)) {
        if (aside.model)
            aside.model->stop();
        delete aside.window.data();
        delete aside.model.data();
    }
}

std::shared_ptr<BuyerWindowController> BuyerWindowController::shared()
{
    return installedBuyerWindowController().get();
}

std::shared_ptr<BuyerWindowController> BuyerWindowController::setShared(
    std::shared_ptr<BuyerWindowController> controller)
{
    return installedBuyerWindowController().replace(std::move(controller));
}

namespace {

// The user is using the window: mid-purchase, a chat under way (a line of the user's after the request the window
// opened with, its first) or a pick chosen. A new request, a buy link above all, opens beside it, never in it.
bool windowInUse(const BuyerSurfaceModel& model)
{
    if (model.isUserMidPurchase() || model.selectedPickID())
        return true;
    const auto& chat = model.chat();
    // Skips the opening request, and on an empty chat skips nothing, so the start never passes the
    // end. A request and a reply do not count as use; a second user line after them does.
    return std::any_of(chat.cbegin() + std::min<qsizetype>(1, chat.size()), chat.cend(),
                       [](const BuyerSurfaceModel::ChatMessage& line) {
                           return line.role == BuyerSurfaceModel::ChatMessage::Role::user;
                       });
}

} // namespace

void BuyerWindowController::open(const Suggestion& suggestion, const QString& query, const QString& source)
{
    // The callbacks are set before the model is shown or started, so nothing it reports can come
    // too early for them. They hold the model's address only to compare it, never to reach through
    // it.
    auto model = std::make_unique<BuyerSurfaceModel>(
        query, suggestion, m_deps.modelDeps ? m_deps.modelDeps() : BuyerSurfaceModel::Deps::live());
    const BuyerSurfaceModel* made = model.get();
    const QPointer<BuyerWindowController> self(this);
    // Each callback is for this model only: once another model is shown, or none, it does nothing.
    model->onNoPicks = [self, made, suggestion, source](const CommerceIntent& intent,
                                                        const CommercePrepareResponse& reply) {
        // The buyer window closes first, then the purchase sheet takes over with the intent and
        // reply already obtained. If this model is no longer held, neither happens.
        if (!self || !self->closeFor(made))
            return;
        CommercePurchaseSheetController::shared()->show(suggestion, source,
                                                        CommercePurchaseSheetController::Prepared{intent, reply});
    };
    model->onReprepare = [self, made](const QString& intentID) {
        // Only a purchase sheet showing this intent is closed; the buyer window stays open.
        if (self && self->shows(made))
            CommercePurchaseSheetController::shared()->closeIfShowing(intentID);
    };
    model->onNewAsk = [self, made](const QString& text) {
        if (!self || !self->closeFor(made))
            return;
        if (self->m_deps.promptPurchaseSearch)
            self->m_deps.promptPurchaseSearch(text, QStringLiteral("buyer_chat"), 0);
    };
    // present takes the ownership, so a plain pointer is kept for the start call that follows.
    BuyerSurfaceModel* shown = model.get();
    present(std::move(model));
    if (m_deps.capture)
        m_deps.capture(QStringLiteral("commerce_buyer_opened"), {{QStringLiteral("source"), source}});
    shown->start();
}

bool BuyerWindowController::shows(const BuyerSurfaceModel* made) const
{
    // The null test matters: with no current window m_model is null too, and a null argument would
    // otherwise match it.
    return made && (m_model == made || std::ranges::any_of(m_asides, [made](const Aside& aside) {
                        return aside.model == made;
                    }));
}

bool BuyerWindowController::closeFor(const BuyerSurfaceModel* made)
{
    if (!made)
        return false;
    // Closing runs windowWillClose (or asideWillClose), which stops and releases the model.
    if (m_model == made) {
        if (m_window)
            m_window->close();
        return true;
    }
    for (const Aside& aside : std::as_const(m_asides)) {
        if (aside.model == made) {
            // close sends its event at once, so asideWillClose erases this entry before the call
            // returns. Leaving the loop right after it keeps the invalidated iterator and
            // reference from being used.
            if (aside.window)
                aside.window->close();
            return true;
        }
    }
    return false;
}

QList<QWidget*> BuyerWindowController::windowsAside() const
{
    QList<QWidget*> windows;
    for (const Aside& aside : m_asides) {
        if (aside.window)
            windows.append(aside.window);
    }
    return windows;
}

void BuyerWindowController::setAside()
{
    // The model is not stopped, so a purchase or chat goes on. The event filter also stays on the
    // window, and since it is no longer m_window, its close now leads to asideWillClose.
    m_asides.append({m_window, m_model});
    m_window = nullptr;
    m_model = nullptr;
    m_view = nullptr;
}

void BuyerWindowController::asideWillClose(QWidget* window)
{
    const auto at = std::ranges::find_if(m_asides, [window](const Aside& aside) { return aside.window == window; });
    if (at == m_asides.end())
        return;
    if (at->model) {
        at->model->stop();
        at->model->deleteLater();
    }
    // Without the filter, a further close event before the deferred deletion is not handled again.
    // The entry is erased last because the iterator is needed until then.
    window->removeEventFilter(this);
    window->deleteLater();
    m_asides.erase(at);
}

void BuyerWindowController::present(std::unique_ptr<BuyerSurfaceModel> model)
{
    // A window the user is using (buying, chatting, a pick chosen) stays on screen as it is.
    if (m_window && m_model && windowInUse(*m_model))
        setAside();
    // After setAside this is null and the step is skipped; otherwise the model being replaced is
    // stopped before its successor takes the window.
    if (m_model) {
        m_model->stop();
        m_model->deleteLater();
    }
    // From here the controller owns the model through a plain pointer, and replacing it, closing
    // its window or the destructor ends it.
    m_model = model.release();
    // A window not in use is filled again and keeps its place and size. After setAside there is
    // none, so a new one is made below.
    if (m_window) {
        setContent(m_model);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        m_deps.policy->activateIgnoringOtherApps(m_window);
        return;
    }
    m_window = makeWindow();
    setContent(m_model);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_deps.policy->set(ActivationPolicy::Policy::regular);
    m_deps.policy->activateIgnoringOtherApps(m_window);
}

QWidget* BuyerWindowController::makeWindow()
{
    const std::optional<QRect> screen = m_deps.mainScreenVisibleArea ? m_deps.mainScreenVisibleArea() : std::nullopt;
    // Without a screen the ideal size stands in for the visible one.
    const QRect visible = screen.value_or(QRect(QPoint(0, 0), OVMetrics::buyerWindowIdealSize));
    const QSize size = OVMetrics::openingWindowSize(OVMetrics::buyerWindowIdealSize, OVMetrics::buyerWindowMinSize,
                                                    visible.size());

    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(kWindowName);
    window->setWindowTitle(QStringLiteral("Buy"));
    window->setMinimumSize(OVMetrics::buyerWindowMinSize);
    window->resize(size);
    window->setAutoFillBackground(true);
    // A colour set on the window outlives palette changes, so it is set again on each appearance change.
    const auto paintBackground = [window] {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, OVPalette::paper().color());
        window->setPalette(palette);
    };
    paintBackground();
    // The window is the connection's context, so the connection ends with it and the lambda never
    // runs on a deleted window.
    connect(&AppearanceController::shared(), &AppearanceController::changed, window, paintBackground);
    auto* fill = new QVBoxLayout(window);
    fill->setContentsMargins(0, 0, 0, 0);
    const QList<QWidget*> aside = windowsAside();
    // present sets a busy window aside before coming here, so the last one aside is the window
    // just left, and the new one opens beside it.
    window->move(aside.isEmpty() ? centredFrame(size, visible).topLeft() : besidePosition(aside.last(), size, visible));
    window->installEventFilter(this);
    addCloseKeys(window, true);
    return window;
}

void BuyerWindowController::setContent(BuyerSurfaceModel* model)
{
    // The old view is hidden at once so that the layout gives its space to the new one, and
    // deleted later in case one of its own handlers led here.
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
    }
    // Made without a parent; adding it to the window's layout gives it one, and with that an
    // owner.
    m_view = new BuyerSurfaceView(model);
    m_window->layout()->addWidget(m_view);
}

bool BuyerWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Sees the close before the window does. The base call returns false, so the window still gets
    // the event and closes as usual.
    if (event->type() == QEvent::Close) {
        if (watched == m_window)
            windowWillClose();
        else if (auto* window = qobject_cast<QWidget*>(watched))
            asideWillClose(window);
    }
    return QObject::eventFilter(watched, event);
}

void BuyerWindowController::windowWillClose()
{
    if (m_model) {
        m_model->stop();
        // Later: the close may come from inside one of the model's own callbacks.
        m_model->deleteLater();
    }
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->deleteLater();
    }
    // Once cleared, shows and closeFor no longer match this model, so its late callbacks do
    // nothing, and the next request makes a new window.
    m_model = nullptr;
    m_window = nullptr;
    m_view = nullptr;
}

} // namespace orvane
