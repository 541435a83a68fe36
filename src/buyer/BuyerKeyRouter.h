#pragma once

#include "foundation/time/Scheduler.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QWheelEvent;
class QWidget;

namespace orvane {

class BuyerSurfaceModel;
class BuyerWindowController;

// The kind of a scroll event's phase, as the swipe accumulator reads it.
enum class SwipePhase { began, changed, ended, none };

// The scroll gesture in progress: at most one page turn per horizontal gesture.
struct SwipeAccumulator {
    static constexpr double kThreshold = 60.0;

    // p true with d 0: hand the event on; p true with d not 0: consume it; p false: consume it and turn by d.
    struct Answer {
        int d = 0;
        bool p = true;
        bool operator==(const Answer&) const = default;
    };

    double total = 0;               // horizontal distance of this gesture, signed
    bool fired = false;             // this gesture already turned a page
    std::optional<bool> horizontal; // the gesture's axis; none while undecided

    Answer feed(SwipePhase phase, bool momentum, bool inverted, double dx, double dy);
    void reset();
};

// How a wheel event reads as a swipe. A touchpad that scrolls without phases reports `changed` with `burst` set:
// the router makes the gesture's begin and end around each burst of such events.
struct SwipeReading {
    SwipePhase phase = SwipePhase::none;
    bool momentum = false;
    bool inverted = false;
    double dx = 0;
    double dy = 0;
    bool burst = false;
    bool operator==(const SwipeReading&) const = default;
};
SwipeReading readSwipe(const QWheelEvent& event);

// Keys and two-finger swipes of the buyer window, seen by one application event filter before any widget: on the
// product page Left and Right (and a horizontal swipe) turn to the previous or next pick, Escape goes back, and
// Escape closes an open buy sheet. Every other event is handed on untouched. At each event it asks its controller
// for the model shown, so one router serves every buyer window. GUI thread only.
class BuyerKeyRouter : public QObject {
public:
    // A burst of phase-less touchpad events ends after this quiet gap.
    static constexpr std::chrono::milliseconds kBurstGap{150};

    explicit BuyerKeyRouter(std::function<BuyerWindowController*()> controller = {},
                            std::shared_ptr<Scheduler> scheduler = {});

    // The process-wide router, on the shared controller.
    static BuyerKeyRouter& shared();
    // Installs the shared router's filter on the application; later calls do nothing.
    static void install();
    // How many times the shared router was put on the application: 0 before the first install, then 1.
    static int installations();

    // The event handed on, or null when consumed. `receiver` is the object the event is delivered to.
    QKeyEvent* handleKey(QObject* receiver, QKeyEvent* event);
    QWheelEvent* handleScroll(QObject* receiver, QWheelEvent* event);

    const SwipeAccumulator& swipe() const { return m_swipe; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BuyerSurfaceModel* model() const;
    void resetSwipe();
    void endBurst();

    std::function<BuyerWindowController*()> m_controller;
    std::shared_ptr<Scheduler> m_scheduler;
    SwipeAccumulator m_swipe;
    bool m_burstOpen = false;
    TimerHandle m_burstEnd;
};

} // namespace orvane
