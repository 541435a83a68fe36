#pragma once

#include "canvas/field/FieldInputs.h"
#include "canvas/field/LensCache.h"
#include "foundation/time/Scheduler.h"
#include "graph/RingsMotionState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>

namespace orvane {

class Accessibility;
class Clock;
class Defaults;

inline constexpr const char* kAmbientMotionDefaultsKey = "ambient_motion_enabled";

// The user's drift-and-breathing switch: on unless the key holds false (absent or not a Bool is on).
bool ambientMotionSetting(const Defaults& defaults);

// Ring k's radius as a fraction of the field's base radius, k = 1 … 5 (clamped).
double ringFraction(int ring);

// The opacity each person was last shown at. Entries stay for the life of the field.
class CanvasAlphaState final {
public:
    QHash<QString, double> alphas;

    // Eases the shown opacity of `peerId` towards `target` over `frames` frames and returns it; a
    // person seen for the first time shows the target at once.
    double ease(const QString& peerId, double target, double frames);
};

// The pending action that makes the field idle.
class IdleTimer final {
public:
    IdleTimer(std::shared_ptr<Scheduler> scheduler, QObject* context);

    // Replaces any pending action with `action`, run once `afterSeconds` have passed.
    void schedule(double afterSeconds, std::function<void()> action);
    void cancel() { work.cancel(); }

    TimerHandle work;

private:
    std::shared_ptr<Scheduler> m_scheduler;
    QObject* m_context;
};

// What the field keeps between frames; the draw pass changes it in place.
struct FieldState {
    RingsMotionState motion;
    CanvasAlphaState alpha;
    LensCache lensCache;
};

struct ClockStep {
    double frames = 0; // 1/60-s frames since the last one, at most 3
    bool breathing = false;
};

// Full speed while nobody is busy with the field: no hover, no search, palette closed, ambient
// motion on; still otherwise.
double targetSpeed(const FieldInputs& inputs, const RingsMotionState& motion);

// The start of every frame: counts the frames, eases the speed, runs the clock and glides the nodes
// (all in RingsMotionState::advance). Breathing follows ambient motion alone, not the speed.
ClockStep stepClock(const FieldInputs& inputs, RingsMotionState& motion, const QDateTime& now);

// Where `peerId` is drawn this frame: its ring radius with jitter and breathing, at its drifting
// angle. Stored in motion.positions.
QPointF stepNode(const QString& peerId, const RingNodeMotion& node, RingsMotionState& motion, bool breathing,
                 QPointF centre, double baseRadius);

// The field's life between frames: its state, the ambient switches and when it may stop drawing.
// GUI thread only.
class FieldMotion : public QObject {
    Q_OBJECT
public:
    static constexpr double kIdleAfterSeconds = 2.5;
    // How long the dots drift with ambient motion on once nothing comes from the user: drawing the drift costs a
    // good part of a core, which an app nobody looks after must not spend.
    static constexpr double kRestAfterSeconds = 10;

    FieldMotion(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    FieldState& state() { return m_state; }
    const FieldState& state() const { return m_state; }

    // Settled: the frame timer may pause until the next wake.
    bool idle() const { return m_idle; }
    bool ambientMotion() const { return m_ambientMotion; }
    bool reduceMotion() const { return m_reduceMotion; }
    bool ambientMotionOn() const { return m_ambientMotion && !m_reduceMotion; }
    // The drift is winding down (or has stopped) for want of input.
    bool resting() const { return m_resting; }

    // A real change wakes the field.
    void setAmbientMotion(bool on);
    void setReduceMotion(bool on);
    // Takes both switches from these stores now (without waking) and follows their changes.
    void follow(std::shared_ptr<Defaults> defaults, std::shared_ptr<Accessibility> accessibility);

    // Draws again, and settles 2.5 s after the last wake with ambient motion off; with it on, the drift winds down
    // once kRestAfterSeconds pass without input and the field settles 2.5 s later.
    void wake();
    // The pointer moved over the field: wakes a field at rest, else keeps the drift going.
    void noteInput();
    // New people: lays the rings out again, reclassifies everyone now and wakes.
    void refreshMotionAndLenses(const QList<Relationship>& relationships);

signals:
    void idleChanged(bool idle);
    // Every wake, whatever its source: the field has something new to draw.
    void woke();

private:
    void setIdle(bool idle);
    void scheduleRest(double afterSeconds);

    std::shared_ptr<Clock> m_clock;
    FieldState m_state;
    IdleTimer m_idleTimer;
    bool m_idle = false;
    bool m_ambientMotion = true;
    bool m_reduceMotion = false;
    bool m_resting = false;
    QDateTime m_lastInput;
    std::shared_ptr<Defaults> m_defaults;
    std::shared_ptr<Accessibility> m_accessibility;
};

} // namespace orvane
