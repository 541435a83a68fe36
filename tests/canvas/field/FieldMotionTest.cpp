/*
 * Checks the motion of the rings field in two layers. The first tests call the step functions
 * directly with chosen times: stepClock turns elapsed time into frames and a drift speed, stepNode
 * turns the clock into a dot position, and drawField runs whole frames over a FieldState that
 * carries angles, opacity and clock from one call to the next. The later ones drive FieldMotion on
 * a fake scheduler, where wakes and input restart the countdowns that lead to rest and then to
 * idle.
 */
#include "canvas/field/FieldMotion.h"
#include "FakeAccessibility.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "FieldTestKit.h"
#include "QtPrinters.h"
#include "canvas/field/RingsField.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/RelativeAge.h"

#include <QLineF>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Ticks 50 ms apart: three whole frames each.
QDateTime tick(int n)
{
    return fieldNow().addMSecs(50LL * n);
}

FieldInputs inputsFor(const QList<Relationship>& people)
{
    FieldInputs inputs;
    inputs.setRelationships(people);
    return inputs;
}

TEST(FieldMotionTest, FirstFrameCountsNothingAndAPauseCountsThreeFrames)
{
    const FieldInputs inputs = inputsFor({});
    RingsMotionState motion;
    motion.clock = 40;
    motion.speedMultiplier = 0.5;

    // With no earlier tick there is nothing to measure from, so the step only records the time.
    const ClockStep first = stepClock(inputs, motion, fieldNow());
    EXPECT_EQ(first.frames, 0);
    EXPECT_EQ(motion.clock, 40);
    EXPECT_EQ(motion.speedMultiplier, 0.5);
    EXPECT_EQ(motion.lastTick, fieldNow());

    // Ten seconds are cut to three frames, so the dots don't jump after a pause. Speed closes 8%
    // of its gap to 1 per frame: 0.5 becomes about 0.611. The clock then advances by three frames
    // at that new speed, from 40 to about 41.83.
    const ClockStep resumed = stepClock(inputs, motion, fieldNow().addSecs(10));
    EXPECT_EQ(resumed.frames, 3);
    const double speed = 0.5 + 0.5 * (1 - std::pow(0.92, 3));
    EXPECT_DOUBLE_EQ(motion.speedMultiplier, speed);
    EXPECT_DOUBLE_EQ(motion.clock, 40 + 3 * speed);
}

TEST(FieldMotionTest, DriftStopsWhileTheUserIsBusyAndBreathingFollowsAmbientMotionOnly)
{
    struct Row {
        const char* name;
        bool hovered = false;
        bool search = false;
        bool palette = false;
        bool ambient = true;
        bool reduce = false;
        bool resting = false;
        double speed;
        bool breathing;
    };
    // Each row after the first sets one condition, and each alone brings the target speed to 0.
    // Breathing ends only when ambient motion is off or reduce motion is on; hover, search,
    // palette and rest leave it going.
    const Row rows[] = {
        {"nobody busy", false, false, false, true, false, false, 1, true},
        {"a person hovered", true, false, false, true, false, false, 0, true},
        {"a search active", false, true, false, true, false, false, 0, true},
        {"the palette open", false, false, true, true, false, false, 0, true},
        {"ambient motion off", false, false, false, false, false, false, 0, false},
        {"reduce motion on", false, false, false, true, true, false, 0, false},
        {"no input for a while", false, false, false, true, false, true, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FieldInputs inputs = inputsFor({});
        if (row.search)
            inputs.highlightedIds = QSet<QString>();
        inputs.paletteOpen = row.palette;
        inputs.ambientMotion = row.ambient;
        inputs.reduceMotion = row.reduce;
        inputs.resting = row.resting;
        RingsMotionState motion;
        if (row.hovered)
            motion.hoverID = QStringLiteral("p");
        EXPECT_EQ(targetSpeed(inputs, motion), row.speed);
        // The first step counts no frames but already reports whether to breathe.
        EXPECT_EQ(stepClock(inputs, motion, fieldNow()).breathing, row.breathing);
    }
}

TEST(FieldMotionTest, NodeStepPlacesTheDotOnItsBreathingRadiusAtItsDriftingAngle)
{
    RingsMotionState motion;
    motion.clock = 120;
    const RingNodeMotion node{
        .tier = 2, .homeAngle = 0.3, .restingAngle = 0.3, .slot = 0.25, .radiusJitter = 4, .label = {}};
    const QString id = QStringLiteral("peer-7");
    const QPointF centre(400, 300);

    // The drift rate is divided by the tier, so outer rings turn more slowly: 0.00032 / 2 * 120
    // adds 0.0192 radians here. Two slow sine waves, with phases taken from the slot, sway the dot
    // around that angle.
    const double theta = 0.3 + 0.00032 / 2 * 120 + 0.085 * std::sin(kTwoPi * 0.25 + 0.0011 * 120)
                         + 0.045 * std::sin(3 * kTwoPi * 0.25 + 0.0007 * 120 + 1.7);
    // Tier 2 lies at 0.38 of the outer radius: 200 * 0.38 + 4 of jitter = 80.
    const double still = 200 * 0.38 + 4;
    // Breathing moves the radius by at most 3 either way, here between 77 and 83. Phase and period
    // come from two different hashes of the id, so people breathe out of step but each the same
    // way every time.
    const double breath = 3
                          * std::sin(kTwoPi * stableUnitHash(id, 12)
                                     + 120 * kTwoPi / (300 + 300 * stableUnitHash(id, 11)));

    for (const bool breathing : {false, true}) {
        SCOPED_TRACE(breathing);
        const QPointF p = stepNode(id, node, motion, breathing, centre, 200);
        const double r = still + (breathing ? breath : 0);
        EXPECT_NEAR(p.x(), 400 + r * std::cos(theta), 1e-9);
        EXPECT_NEAR(p.y(), 300 + r * std::sin(theta), 1e-9);
        EXPECT_EQ(motion.positions.value(id), p);
    }
}

TEST(FieldMotionTest, OpacityShowsANewcomerAtOnceThenEasesByFrames)
{
    CanvasAlphaState alpha;
    EXPECT_EQ(alpha.ease(QStringLiteral("p"), 0.6, 0), 0.6);
    // Zero frames change nothing, even with a new target; two frames then close 1 - 0.885^2, about
    // 22%, of the gap, from 0.6 to about 0.513.
    EXPECT_EQ(alpha.ease(QStringLiteral("p"), 0.2, 0), 0.6);
    EXPECT_DOUBLE_EQ(alpha.ease(QStringLiteral("p"), 0.2, 2), 0.6 - 0.4 * (1 - std::pow(0.885, 2)));
    EXPECT_EQ(alpha.ease(QStringLiteral("q"), 0.9, 3), 0.9);
    EXPECT_EQ(alpha.alphas.size(), 2);
}

// With reduce motion on, a re-laid-out dot still glides home, but the clock winds down and the
// radius never breathes.
TEST(FieldMotionTest, ReduceMotionKeepsTheGlideButNeitherDriftNorBreathing)
{
    FieldInputs inputs = inputsFor({fieldPerson(QStringLiteral("a"), 2, 50)});
    inputs.reduceMotion = true;
    FieldState state;
    state.motion.sync(inputs.relationships());
    const FakeTextMeasurer measurer;
    const QSizeF size(800, 600);
    const FieldGeometry geometry = fieldGeometry(size, 0);
    const RingNodeMotion& node = state.motion.nodes[QStringLiteral("a")];
    // The radius without breathing. The tight tolerance in the loop would catch even a slight
    // breath.
    const double ringRadius = geometry.ringRadius(2) + node.radiusJitter;

    const auto radiusOf = [&] {
        return QLineF(geometry.centre, state.motion.positions.value(QStringLiteral("a"))).length();
    };
    int n = 0;
    // The first tick counts no frames, so this runs 399 * 3 = 1197 of them. The drift speed
    // shrinks by 8% in each, leaving far too little to move the clock by 1e-12.
    for (; n < 400; ++n) {
        drawField(inputs, state, tick(n), size, measurer);
        ASSERT_NEAR(radiusOf(), ringRadius, 1e-9) << "tick " << n;
    }

    // Settled: the clock stands, so a dot at rest stays put.
    const double clock = state.motion.clock;
    const QPointF rest = state.motion.positions.value(QStringLiteral("a"));
    drawField(inputs, state, tick(n++), size, measurer);
    EXPECT_NEAR(state.motion.clock, clock, 1e-12);
    EXPECT_NEAR(QLineF(rest, state.motion.positions.value(QStringLiteral("a"))).length(), 0, 1e-9);

    // A new resting place: the dot glides there.
    state.motion.nodes[QStringLiteral("a")].restingAngle += 1;
    const double before = state.motion.nodes[QStringLiteral("a")].homeAngle;
    drawField(inputs, state, tick(n++), size, measurer);
    // homeAngle closes 12% of its distance to restingAngle per frame. One tick is three frames, so
    // of the 1 radian just added it covers 1 - 0.88^3, about 0.319.
    EXPECT_NEAR(state.motion.nodes[QStringLiteral("a")].homeAngle - before, 1 - std::pow(0.88, 3), 1e-9);
    EXPECT_GT(QLineF(rest, state.motion.positions.value(QStringLiteral("a"))).length(), 1);
    EXPECT_NEAR(radiusOf(), ringRadius, 1e-9);
}

TEST(FieldMotionTest, FirstFrameShowsNewPeopleAtTheirTargetAndLaterFramesEase)
{
    FieldInputs inputs = inputsFor({fieldPerson(QStringLiteral("a"), 2, 50)});
    FieldState state;
    state.motion.sync(inputs.relationships());
    const FakeTextMeasurer measurer;

    const FieldFrame first = drawField(inputs, state, fieldNow(), QSizeF(800, 600), measurer);
    ASSERT_EQ(opsFor<CircleFillOp>(first, QStringLiteral("a")).size(), 1u);
    EXPECT_EQ(opsFor<CircleFillOp>(first, QStringLiteral("a"))[0].paint.alpha, 0.95); // no timestamp: unknown

    // Opening the palette lowers the target to 0.35 * 0.95 = 0.3325. After three frames the
    // opacity has eased from 0.95 only to about 0.76.
    inputs.paletteOpen = true;
    const FieldFrame next = drawField(inputs, state, tick(1), QSizeF(800, 600), measurer);
    EXPECT_DOUBLE_EQ(opsFor<CircleFillOp>(next, QStringLiteral("a"))[0].paint.alpha,
                     0.95 + (0.35 * 0.95 - 0.95) * (1 - std::pow(0.885, 3)));
}

// A FieldMotion without a view, so only the scheduler's countdowns move it. The scheduler and
// clock are declared first because the field is built from them, and the spy last because it
// watches the field.
class FieldIdleTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(fieldNow());
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    FieldMotion field{scheduler, clock};
    QSignalSpy idleChanges{&field, &FieldMotion::idleChanged};
};

// An app left alone spends nothing on a drift nobody watches: the dots drift while input comes, wind down once none
// has come for a while, and the frames stop; the next input starts them again.
TEST_F(FieldIdleTest, WithAmbientMotionTheDriftRestsOnceInputStops)
{
    field.wake();
    scheduler->advance(seconds(6));
    field.noteInput(); // the pointer moves on: the rest moves with it
    EXPECT_EQ(field.resting(), false);
    // The input at 6 s moved the rest to 16 s; this stops at 15.9 s. The field rests at 16 s and
    // is idle at 18.5 s, 2.5 s later.
    scheduler->advance(seconds(9.9));
    EXPECT_FALSE(field.resting()) << "10 s after the last input, not after the wake";
    scheduler->advance(seconds(0.1));
    EXPECT_TRUE(field.resting());
    EXPECT_FALSE(field.idle()) << "the drift winds down before the frames stop";
    scheduler->advance(seconds(2.5));
    EXPECT_TRUE(field.idle());
    ASSERT_EQ(idleChanges.count(), 1);

    QSignalSpy wakes(&field, &FieldMotion::woke);
    field.noteInput();
    EXPECT_FALSE(field.idle());
    EXPECT_FALSE(field.resting());
    EXPECT_EQ(wakes.count(), 1);
    field.noteInput(); // drifting already: nothing more to wake
    EXPECT_EQ(wakes.count(), 1);
}

TEST_F(FieldIdleTest, WithoutAmbientMotionTheFieldSettlesAfterTheLastWake)
{
    field.setAmbientMotion(false); // a change wakes
    scheduler->advance(seconds(1));
    field.wake(); // cancels the first countdown
    // The new countdown replaces the old one instead of running beside it. The wake at 1 s
    // therefore sets idle for 3.5 s, not 2.5 s.
    EXPECT_EQ(scheduler->pendingCount(), 1);
    scheduler->advance(seconds(2.4));
    EXPECT_FALSE(field.idle());
    scheduler->advance(seconds(0.1));
    EXPECT_TRUE(field.idle());
    ASSERT_EQ(idleChanges.count(), 1);
    // The signal carries the new state. It is sent in both directions, so the wake below makes a
    // second one.
    EXPECT_EQ(idleChanges.at(0).at(0), true);

    field.wake();
    EXPECT_FALSE(field.idle());
    EXPECT_EQ(idleChanges.count(), 2);
}

TEST_F(FieldIdleTest, FollowsTheAmbientSwitchAndReduceMotionLive)
{
    auto defaults = Defaults::inMemory();
    auto accessibility = std::make_shared<FakeAccessibility>();
    defaults->setString(QString::fromLatin1(kAmbientMotionDefaultsKey), QStringLiteral("no"));
    field.follow(defaults, accessibility);
    EXPECT_TRUE(field.ambientMotionOn());    // not a Bool: on
    EXPECT_EQ(scheduler->pendingCount(), 0); // the starting values wake nothing

    defaults->setBool(QString::fromLatin1(kAmbientMotionDefaultsKey), false);
    EXPECT_FALSE(field.ambientMotionOn());
    scheduler->advance(seconds(2.5));
    EXPECT_TRUE(field.idle());

    defaults->setBool(QString::fromLatin1(kAmbientMotionDefaultsKey), true);
    EXPECT_FALSE(field.idle());
    // Reduce motion overrides the switch: the stored setting is still on, but ambientMotionOn()
    // turns false and the field settles in 2.5 s.
    accessibility->setReduceMotion(true);
    EXPECT_TRUE(field.reduceMotion());
    EXPECT_FALSE(field.ambientMotionOn());
    scheduler->advance(seconds(2.5));
    EXPECT_TRUE(field.idle());
}

TEST_F(FieldIdleTest, RefreshLaysOutReclassifiesAndWakes)
{
    field.setAmbientMotion(false);
    scheduler->advance(seconds(3));
    ASSERT_TRUE(field.idle());

    Relationship quiet = fieldPerson(QStringLiteral("a"), 1);
    quiet.is_dormant_strong = true;
    // One call lays out both people, rebuilds the lens classes at the current time, 3 s after the
    // start, and wakes the field with a single countdown. The dormant flag makes a quiet even on
    // ring 1.
    field.refreshMotionAndLenses({quiet, fieldPerson(QStringLiteral("b"), 4)});
    EXPECT_FALSE(field.idle());
    EXPECT_EQ(field.state().motion.nodes.size(), 2);
    EXPECT_EQ(field.state().lensCache.builtAt, fieldNow().addSecs(3));
    EXPECT_EQ(field.state().lensCache.classOf(QStringLiteral("a")), LensClass::quiet);
    EXPECT_EQ(scheduler->pendingCount(), 1);
}

} // namespace
