#include "buyer/BuyerKeyRouter.h"

#include "buyer/BuyerSurfaceModel.h"
#include "buyer/BuyerWindowController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>

#include <cmath>

namespace orvane {

namespace {

const QString kBuyerWindow = QStringLiteral("orvane.buyer");

// The keys the router knows, by the key codes of the keyboards the window was first made for.
constexpr int kEscape = 53;
constexpr int kLeftArrow = 123;
constexpr int kRightArrow = 124;

int keyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape:
        return kEscape;
    case Qt::Key_Left:
        return kLeftArrow;
    case Qt::Key_Right:
        return kRightArrow;
    default:
        return 0;
    }
}

// Caps Lock and the keypad flag do not count.
bool hasModifier(const QKeyEvent& event)
{
    return (event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
           != Qt::NoModifier;
}

bool isTextView(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
           || qobject_cast<const QPlainTextEdit*>(widget);
}

// The buyer window the receiver lies in, or null. Only widgets count: an event reaches the filter first for the
// window system's window and then again for the widget, and acting on the widget's delivery acts once.
QWidget* buyerWindowOf(QObject* receiver)
{
    if (!receiver || !receiver->isWidgetType())
        return nullptr;
    QWidget* window = static_cast<QWidget*>(receiver)->window();
    return window && window->objectName() == kBuyerWindow ? window : nullptr;
}

} // namespace

SwipeAccumulator::Answer SwipeAccumulator::feed(SwipePhase phase, bool momentum, bool inverted, double dx, double dy)
{
    // The coasting after a horizontal gesture is swallowed; any other is left alone.
    if (momentum)
        return horizontal == true ? Answer{1, true} : Answer{0, true};
    if (phase == SwipePhase::none)
        return {0, true};
    if (phase == SwipePhase::began)
        reset();

    bool belongs = false;
    if (horizontal) {
        belongs = *horizontal;
    } else if (dx != 0 || dy != 0) {
        // Equal deltas count as vertical.
        horizontal = std::abs(dy) < std::abs(dx);
        belongs = *horizontal;
    }
    if (!belongs) {
        if (phase == SwipePhase::ended)
            reset();
        return {0, true};
    }

    Answer answer{1, true};
    if (!fired) {
        total += inverted ? dx : -dx;
        if (std::abs(total) >= kThreshold) {
            fired = true;
            answer = {total < 0 ? 1 : -1, false};
        }
    }
    // The axis stays until the next gesture begins.
    if (phase == SwipePhase::ended) {
        total = 0;
        fired = false;
    }
    return answer;
}

void SwipeAccumulator::reset()
{
    total = 0;
    fired = false;
    horizontal.reset();
}

SwipeReading readSwipe(const QWheelEvent& event)
{
    SwipeReading reading;
    reading.inverted = event.inverted();
    const QPoint pixels = event.pixelDelta();
    reading.dx = pixels.x();
    reading.dy = pixels.y();
    switch (event.phase()) {
    case Qt::ScrollBegin:
        reading.phase = SwipePhase::began;
        break;
    case Qt::ScrollUpdate:
        reading.phase = SwipePhase::changed;
        break;
    case Qt::ScrollEnd:
        reading.phase = SwipePhase::ended;
        break;
    case Qt::ScrollMomentum:
        reading.phase = SwipePhase::changed;
        reading.momentum = true;
        break;
    case Qt::NoScrollPhase:
        // A plain wheel has neither a phase nor pixel deltas; a touchpad without phases has pixel deltas.
        if (!pixels.isNull()) {
            reading.phase = SwipePhase::changed;
            reading.burst = true;
        }
        break;
    }
    return reading;
}

BuyerKeyRouter::BuyerKeyRouter(std::function<BuyerWindowController*()> controller, std::shared_ptr<Scheduler> scheduler)
    : m_controller(std::move(controller))
    , m_scheduler(std::move(scheduler))
{
    if (!m_controller)
        m_controller = [] { return BuyerWindowController::shared().get(); };
    if (!m_scheduler)
        m_scheduler = Scheduler::live();
}

BuyerKeyRouter& BuyerKeyRouter::shared()
{
    static BuyerKeyRouter* const router = new BuyerKeyRouter();
    return *router;
}

namespace {
int g_installations = 0;
}

void BuyerKeyRouter::install()
{
    if (g_installations > 0 || !qApp)
        return;
    qApp->installEventFilter(&shared());
    ++g_installations;
}

int BuyerKeyRouter::installations()
{
    return g_installations;
}

BuyerSurfaceModel* BuyerKeyRouter::model() const
{
    BuyerWindowController* controller = m_controller();
    return controller ? controller->model() : nullptr;
}

QKeyEvent* BuyerKeyRouter::handleKey(QObject* receiver, QKeyEvent* event)
{
    QWidget* window = buyerWindowOf(receiver);
    if (!window)
        return event;
    BuyerSurfaceModel* m = model();
    if (!m)
        return event;
    const bool modifier = hasModifier(*event);
    const int code = keyCode(event->key());
    const bool textFocus = isTextView(window->focusWidget());

    // An open buy sheet takes Escape on every screen, even from a text field.
    if (m->buySheetPick()) {
        if (modifier || code != kEscape)
            return event;
        m->keyAction(BuyerKeyAction::closeSheet);
        return nullptr;
    }
    if (modifier)
        return event;
    std::optional<BuyerKeyAction> action;
    if (code == kEscape)
        action = BuyerKeyAction::back;
    else if (code == kLeftArrow)
        action = BuyerKeyAction::previous;
    else if (code == kRightArrow)
        action = BuyerKeyAction::next;
    if (!action || m->screen() != BuyerSurfaceModel::Screen::detail || textFocus)
        return event;
    m->keyAction(*action);
    return nullptr;
}

QWheelEvent* BuyerKeyRouter::handleScroll(QObject* receiver, QWheelEvent* event)
{
    // The window system's own delivery comes before the widget's; it neither counts nor resets.
    if (!receiver || !receiver->isWidgetType())
        return event;
    BuyerSurfaceModel* m = buyerWindowOf(receiver) ? model() : nullptr;
    if (!m || m->screen() != BuyerSurfaceModel::Screen::detail || m->buySheetPickID()) {
        resetSwipe();
        return event;
    }
    const SwipeReading reading = readSwipe(*event);
    SwipePhase phase = reading.phase;
    if (reading.burst) {
        phase = m_burstOpen ? SwipePhase::changed : SwipePhase::began;
        m_burstOpen = true;
        m_burstEnd = m_scheduler->after(kBurstGap, this, [this] { endBurst(); });
    }
    // A handed-on event may come back for a parent widget; feeding it again changes nothing.
    const SwipeAccumulator::Answer answer = m_swipe.feed(phase, reading.momentum, reading.inverted, reading.dx,
                                                         reading.dy);
    if (answer.p)
        return answer.d == 0 ? event : nullptr;
    m->page(answer.d, QStringLiteral("swipe"));
    return nullptr;
}

void BuyerKeyRouter::resetSwipe()
{
    m_swipe.reset();
    m_burstOpen = false;
    m_burstEnd.cancel();
}

void BuyerKeyRouter::endBurst()
{
    m_burstOpen = false;
    m_swipe.feed(SwipePhase::ended, false, false, 0, 0);
}

bool BuyerKeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        if (!handleKey(watched, static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::Wheel) {
        if (!handleScroll(watched, static_cast<QWheelEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvane
