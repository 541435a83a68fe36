/*
 * Opens the reorder window for a restock card and takes it down again. show() closes any open
 * window, switches the activation policy, builds model, view and window, and starts the load last.
 * The model's close and hand-off callbacks both go through the window's close(), and an accepted
 * close event reaches windowWillClose(), which reports it, restores the policy and queues window
 * and model for deletion. m_window, m_model and m_priorActivationPolicy are thus filled by show()
 * and emptied together on close.
 */
#include "sheets/MomentPurchaseSheetController.h"

#include "config/Analytics.h"
#include "foundation/time/AppTimeZone.h"
#include "platform/Replaceable.h"
#include "platform/gui/WindowPlacement.h"
#include "sheets/CommercePurchaseSheetController.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/MomentPurchaseSheetModel.h"
#include "sheets/MomentPurchaseSheetView.h"
#include "uikit/OVMetrics.h"
#include "uikit/RoundedWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace orvane {

namespace {

std::shared_ptr<MomentPurchaseSheetController> liveMomentPurchaseSheetController()
{
    // Built on first use, so no controller exists until the shared one is asked for.
    static const auto controller = std::make_shared<MomentPurchaseSheetController>();
    return controller;
}

Replaceable<MomentPurchaseSheetController>& installedMomentPurchaseSheetController()
{
    static Replaceable<MomentPurchaseSheetController> controller(&liveMomentPurchaseSheetController);
    return controller;
}

} // namespace

MomentPurchaseSheetWindow::MomentPurchaseSheetWindow(std::function<void(MomentPurchaseSheetWindow*)> onClosing)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_onClosing(std::move(onClosing))
{
    // The controller's unique_ptr owns the window, so Qt must not delete it on close as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    shapeRoundedWindow(this, MomentPurchaseSheetView::kCornerRadius);
    setWindowTitle(QStringLiteral("Reorder"));
}

void MomentPurchaseSheetWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // The owner hears only of accepted closes; after a refused one the window stays open and must
    // keep its model.
    if (event->isAccepted() && m_onClosing)
        m_onClosing(this);
}

void MomentPurchaseSheetWindow::mousePressEvent(QMouseEvent* event)
{
    // Presses that no control took land on the card's background, which moves the window.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

MomentPurchaseSheetController::Dependencies MomentPurchaseSheetController::Dependencies::live()
{
    Dependencies deps;
    deps.makeModel = [](const RestockCard& card) { return std::make_unique<MomentPurchaseSheetModel>(card); };
    deps.capture = captureAnalyticsEvent;
    return deps;
}

MomentPurchaseSheetController::MomentPurchaseSheetController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

MomentPurchaseSheetController::~MomentPurchaseSheetController()
{
    // The shared controller goes at exit, after the application: its window and model can no longer be deleted.
    if (!qApp) {
        (void)m_window.release();
        (void)m_model.release();
    }
}

std::shared_ptr<MomentPurchaseSheetController> MomentPurchaseSheetController::shared()
{
    return installedMomentPurchaseSheetController().get();
}

std::shared_ptr<MomentPurchaseSheetController> MomentPurchaseSheetController::setShared(
    std::shared_ptr<MomentPurchaseSheetController> controller)
{
    return installedMomentPurchaseSheetController().replace(std::move(controller));
}

QSize MomentPurchaseSheetController::windowSize(int fittingHeight)
{
    // A view of 300 gives a height of 380, one of 500 keeps 500.
    return {OVMetrics::reorderWindowWidth, std::max(fittingHeight, kMinimumHeight)};
}

void MomentPurchaseSheetController::show(const RestockCard& card)
{
    // The close event runs inside this call, so windowWillClose() has reported the old card and
    // emptied both members before new ones are made.
    if (m_window)
        m_window->close();
    // Recorded only when none is held, so the regular policy set below can't overwrite the one to
    // go back to.
    if (!m_priorActivationPolicy)
        m_priorActivationPolicy = ActivationPolicy::shared().current();
    ActivationPolicy::shared().set(ActivationPolicy::Policy::regular);

    m_model = m_dependencies.makeModel(card);
    MomentPurchaseSheetModel* model = m_model.get();
    // The callbacks below hold this guarded pointer instead of `this`, so a call after the
    // controller is gone does nothing.
    QPointer<MomentPurchaseSheetController> self(this);
    model->setOnClose([self] {
        if (self && self->m_window)
            self->m_window->close();
    });
    model->setOnHandOff([self, weakModel = QPointer<MomentPurchaseSheetModel>(model), card] {
        // Must come before the close: windowWillClose() reads this flag through
        // closeEventProperties() to report "handoff" instead of "close". The card is captured by
        // value, so it is still there for the purchase sheet once the model has been given up.
        if (weakModel)
            weakModel->setHandedOff(true);
        if (self && self->m_window)
            self->m_window->close();
        CommercePurchaseSheetController::shared()->show(card.asSuggestion(), QStringLiteral("restock"), std::nullopt,
                                                        std::nullopt, false);
    });

    auto* view = new MomentPurchaseSheetView(*model, AppTimeZoneRevision::shared());
    auto window = std::make_unique<MomentPurchaseSheetWindow>([self](MomentPurchaseSheetWindow* closing) {
        if (self)
            self->windowWillClose(closing);
    });
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the view a child of the window, so it is deleted with the window.
    layout->addWidget(view);
    window->setFixedSize(windowSize(view->fittingHeight()));
    // The window follows the card, never below its minimum height.
    connect(view, &MomentPurchaseSheetView::fittingHeightChanged, window.get(),
            [window = window.get()](int height) { window->setFixedSize(windowSize(height)); });
    placeWindowFrom(window.get());
    addCloseKeys(window.get(), false);
    window->show();
    window->raise();
    ActivationPolicy::shared().activateIgnoringOtherApps(window.get());
    m_window = std::move(window);

    if (m_dependencies.capture)
        m_dependencies.capture(QStringLiteral("commerce_sheet_opened"),
                               {{QStringLiteral("card_id"), card.suggestionId},
                                {QStringLiteral("source"), QStringLiteral("restock")}});
    // Comes after m_window is set, so a model that closes or hands off early finds the window to
    // close.
    model->sheet().loadIntent();
}

void MomentPurchaseSheetController::windowWillClose(MomentPurchaseSheetWindow* window)
{
    // Also ends a repeated close of the same window, since m_window is null after the first.
    if (window != m_window.get())
        return;
    // Reported while the model is still held, as the properties come from its state.
    if (m_model && m_dependencies.capture)
        m_dependencies.capture(QStringLiteral("commerce_sheet_closed"), m_model->closeEventProperties());
    if (m_priorActivationPolicy) {
        ActivationPolicy::shared().set(*m_priorActivationPolicy);
        m_priorActivationPolicy.reset();
    }
    // Both go once the event loop is back: the close may run inside the window's own button or the model's call.
    if (m_window)
        m_window.release()->deleteLater();
    // Queued after the window, so the view goes before the model it was built with.
    if (m_model)
        m_model.release()->deleteLater();
}

} // namespace orvane
