/*
 * Moves the dots of the rings from frame to frame and decides when the frames may stop. stepClock
 * advances the shared clock, and stepNode turns that clock into a person's position and records
 * it. FieldMotion wakes on input or a changed setting; with ambient motion on it passes through
 * resting before it goes idle, otherwise it counts down to idle directly.
 */
#include "canvas/field/FieldMotion.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/time/Clock.h"
#include "foundation/time/RelativeAge.h"
#include "platform/Accessibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr std::array<double, 5> kRingFractions{0.18, 0.38, 0.58, 0.78, 0.96};

} // namespace

bool ambientMotionSetting(const Defaults& defaults)
{
    return defaults.boolValue(QString::fromLatin1(kAmbientMotionDefaultsKey)).value_or(true);
}

double ringFraction(int ring)
{
    // Clamping keeps the index inside the array: ring 0 reads 0.18 like ring 1, and ring 9 reads
    // 0.96 like ring 5.
    return kRingFractions[static_cast<size_t>(std::clamp(ring, 1, 5) - 1)];
}

// A new person starts at the target without a fade. Otherwise each frame leaves 0.885 of the gap,
// however the frames are grouped: from 0 towards 1, one step of two frames gives 1 - 0.885 *
// 0.885, about 0.217, the same as two steps of one frame.
double CanvasAlphaState::ease(const QString& peerId, double target, double frames)
{
    auto it = alphas.find(peerId);
    if (it == alphas.end())
        return *alphas.insert(peerId, target);
    *it += (target - *it) * (1 - std::pow(0.885, frames));
    return *it;
}

IdleTimer::IdleTimer(std::shared_ptr<Scheduler> scheduler, QObject* context)
    : m_scheduler(std::move(scheduler))
    , m_context(context)
{
}

void IdleTimer::schedule(double afterSeconds, std::function<void()> action)
{
    work.cancel();
    work = m_scheduler->after(seconds(afterSeconds), m_context, std::move(action));
}

double targetSpeed(const FieldInputs& inputs, const RingsMotionState& motion)
{
    // A search counts as busy even when its set of matches is empty, since only the presence of
    // highlightedIds is tested.
    const bool busy = inputs.highlightedIds || inputs.paletteOpen || motion.hoverID || inputs.resting;
    return inputs.ambientMotionOn() && !busy ? 1.0 : 0.0;
}

ClockStep stepClock(const FieldInputs& inputs, RingsMotionState& motion, const QDateTime& now)
{
    const double frames = motion.advance(now, targetSpeed(inputs, motion));
    // Breathing follows the settings and not the target speed. A hover winds the clock down, which
    // leaves the radius where it is; switching breathing off instead would make the dot jump to
    // its unbreathed radius.
    return ClockStep{.frames = frames, .breathing = inputs.ambientMotionOn()};
}

QPointF stepNode(const QString& peerId, const RingNodeMotion& node, RingsMotionState& motion, bool breathing,
                 QPointF centre, double baseRadius)
{
    // On ring 2 with a base radius of 300 this is 0.38 * 300 = 114 plus the jitter.
    double radius = baseRadius * ringFraction(node.tier) + node.radiusJitter;
    if (breathing) {
        // ±3 points, each person with its own period of 300 to 600 clock frames and its own phase.
        const double period = 300 + 300 * stableUnitHash(peerId, 11);
        radius += 3 * std::sin(kTwoPi * stableUnitHash(peerId, 12) + motion.clock * kTwoPi / period);
    }
    const double theta = node.drawnAngle(motion.clock);
    const QPointF position(centre.x() + radius * std::cos(theta), centre.y() + radius * std::sin(theta));
    motion.positions.insert(peerId, position);
    return position;
}

FieldMotion::FieldMotion(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_idleTimer(std::move(scheduler), this)
{
}

void FieldMotion::setAmbientMotion(bool on)
{
    if (on == m_ambientMotion)
        return;
    m_ambientMotion = on;
    wake();
}

void FieldMotion::setReduceMotion(bool on)
{
    if (on == m_reduceMotion)
        return;
    m_reduceMotion = on;
    wake();
}

void FieldMotion::follow(std::shared_ptr<Defaults> defaults, std::shared_ptr<Accessibility> accessibility)
{
    m_defaults = std::move(defaults);
    m_accessibility = std::move(accessibility);
    // The values at hand are where the field starts, not changes.
    m_ambientMotion = ambientMotionSetting(*m_defaults);
    // Written directly and not through the setters, which would call wake on a difference and emit
    // woke.
    m_reduceMotion = m_accessibility->reduceMotion();
    connect(m_defaults.get(), &Defaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(kAmbientMotionDefaultsKey))
            setAmbientMotion(ambientMotionSetting(*m_defaults));
    });
    connect(m_accessibility.get(), &Accessibility::reduceMotionChanged, this, &FieldMotion::setReduceMotion);
}

void FieldMotion::wake()
{
    setIdle(false);
    m_resting = false;
    m_idleTimer.cancel();
    m_lastInput = m_clock->now();
    // With ambient motion on the dots drift while the user is with the field, then come to rest.
    if (ambientMotionOn())
        scheduleRest(kRestAfterSeconds);
    else
        m_idleTimer.schedule(kIdleAfterSeconds, [this] { setIdle(true); });
    emit woke();
}

void FieldMotion::noteInput()
{
    if (m_idle || m_resting) {
        wake();
        return;
    }
    // A pointer moving over a drifting field only moves the rest on; the timer finds the later time when it fires.
    m_lastInput = m_clock->now();
}

void FieldMotion::scheduleRest(double afterSeconds)
{
    m_idleTimer.schedule(afterSeconds, [this] {
        // Input on an awake field only moves m_lastInput, so the timer can fire too soon. Were the
        // limit 10 s and the last input 4 s ago, it would wait another 6 s.
        const double quiet = double(m_lastInput.msecsTo(m_clock->now())) / 1000;
        if (quiet < kRestAfterSeconds) {
            scheduleRest(kRestAfterSeconds - quiet);
            return;
        }
        // The clock winds down over the idle countdown (its speed falls by 0.92 a frame), then the frames stop.
        m_resting = true;
        m_idleTimer.schedule(kIdleAfterSeconds, [this] { setIdle(true); });
    });
}

void FieldMotion::refreshMotionAndLenses(const QList<Relationship>& relationships)
{
    // The motion and lens state is rebuilt before wake, so whoever listens to woke finds it
    // matching the new people.
    m_state.motion.sync(relationships);
    m_state.lensCache.rebuild(relationships, m_clock->now());
    wake();
}

void FieldMotion::setIdle(bool idle)
{
    if (idle == m_idle)
        return;
    m_idle = idle;
    emit idleChanged(idle);
}

} // namespace orvane
