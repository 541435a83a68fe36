/*
 * Checks how RingsMotionState lays people out on five rings and moves them over time. sync() takes
 * the current relationships and gives each person a ring, a slot, a resting angle, a jitter and a
 * label, keeping people who were already there where they are drawn. advance() then moves the
 * shared clock by the frames since the last tick and lets each home angle glide towards its
 * resting angle. The tests set the clock and angles directly between calls, because what sync()
 * does depends on the state left by the call before.
 */
#include "graph/RingsMotionState.h"

#include "foundation/time/RelativeAge.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace orvane {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Leaves display_name and effective_tier unset, so the ring comes from `tier` alone and a label on
// the inner rings falls back to "U".
Relationship person(const QString& peer, std::optional<qint64> tier, std::optional<double> score = std::nullopt)
{
    Relationship r;
    r.peer_id = peer;
    r.channel = QStringLiteral("imessage");
    r.tier = tier;
    r.lifetime_score = score;
    return r;
}

double positiveRemainder(double angle)
{
    const double r = std::fmod(angle, kTwoPi);
    return r < 0 ? r + kTwoPi : r;
}

// The peer ids of one ring in slot order.
QStringList slotOrder(const RingsMotionState& state, int ring)
{
    QStringList ids;
    // A QHash iterates in no useful order, hence the sort below. Through the const reference,
    // nodes[] reads a value and cannot insert one.
    for (auto it = state.nodes.cbegin(); it != state.nodes.cend(); ++it) {
        if (it->tier == ring)
            ids.append(it.key());
    }
    std::sort(ids.begin(), ids.end(),
              [&state](const QString& a, const QString& b) { return state.nodes[a].slot < state.nodes[b].slot; });
    return ids;
}

// Compares two orders around a circle, where the starting point does not matter: b, c, a matches
// a, b, c by starting at index 1 and wrapping. The ids must be distinct, as only the first match
// for the start is tried.
bool isRotationOf(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    if (a.isEmpty())
        return true;
    const qsizetype start = b.indexOf(a.first());
    if (start < 0)
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[(start + i) % b.size()])
            return false;
    }
    return true;
}

TEST(RingsMotionStateTest, FirstSyncPlacesEachRingInScoreOrderAtRest)
{
    RingsMotionState state;
    // On ring 2, b leads with 3.0, and a and c tie at 1.0, so their ids decide although c was
    // passed first. On ring 4, z has no score and comes after y, which has 0.0.
    state.sync({person("c", 2, 1.0), person("b", 2, 3.0), person("a", 2, 1.0), person("solo", 1, -2.0), person("z", 4),
                person("y", 4, 0.0), person("x", 4, 0.5)});
    const struct {
        int ring;
        QStringList order;
    } rings[] = {{1, {"solo"}}, {2, {"b", "a", "c"}}, {4, {"x", "y", "z"}}};
    for (const auto& ring : rings) {
        ASSERT_EQ(slotOrder(state, ring.ring), ring.order) << ring.ring;
        const auto n = double(ring.order.size());
        for (qsizetype j = 0; j < ring.order.size(); ++j) {
            // A slot is a fraction of a turn, j / n, and each ring starts at 0.31 times its
            // number. For a, second of three on ring 2, that is 0.62 + 2π / 3, about 2.714. Home
            // and resting angles agree because a first layout has nothing to glide from.
            const RingNodeMotion& node = state.nodes[ring.order[j]];
            EXPECT_EQ(node.slot, double(j) / n);
            EXPECT_NEAR(node.restingAngle, 0.31 * ring.ring + kTwoPi * double(j) / n, 1e-12);
            EXPECT_NEAR(node.homeAngle, node.restingAngle, 1e-12);
        }
    }
    EXPECT_EQ(state.nodes.size(), 7);
    EXPECT_EQ(state.clock, 0.0);
}

TEST(RingsMotionStateTest, RingsClampAndPeopleWhoLeaveOrMoveAreReplaced)
{
    struct Case {
        std::optional<qint64> effective, tier;
        int ring;
    };
    // The effective tier wins over the tier when both are set, even if it has to be clamped: 0
    // with tier 3 gives ring 1, not 3. Values are clamped to 1 to 5, and a person with neither
    // lands on ring 5.
    for (const Case& c : {Case{0, 3, 1}, Case{-4, std::nullopt, 1}, Case{std::nullopt, 9, 5},
                          Case{std::nullopt, std::nullopt, 5}, Case{2, 5, 2}, Case{std::nullopt, 3, 3}}) {
        Relationship r = person("p", c.tier);
        r.effective_tier = c.effective;
        EXPECT_EQ(RingsMotionState::ringOf(r), c.ring);
        RingsMotionState state;
        state.sync({r});
        EXPECT_EQ(state.nodes["p"].tier, c.ring);
    }

    RingsMotionState state;
    state.sync({person("stay", 2, 2.0), person("mover", 2, 1.0), person("leaver", 3)});
    // A clock past zero means the rings have drifted, so a person placed as new can be told apart
    // from one held where they were drawn. Positions are filled by hand because the sync that
    // follows must also prune the entry of whoever left.
    state.clock = 250;
    for (const char* id : {"stay", "mover", "leaver"})
        state.positions.insert(QString::fromLatin1(id), QPointF(1, 2));
    state.sync({person("stay", 2, 2.0), person("mover", 1, 1.0)});
    EXPECT_EQ(QSet<QString>(state.nodes.keyBegin(), state.nodes.keyEnd()), (QSet<QString>{"stay", "mover"}));
    EXPECT_EQ(QSet<QString>(state.positions.keyBegin(), state.positions.keyEnd()), (QSet<QString>{"stay", "mover"}));
    // Placed as new on ring 1: drawn where slot 0 of that ring is drawn, not
    // where it was on ring 2.
    const RingNodeMotion& mover = state.nodes["mover"];
    EXPECT_EQ(mover.tier, 1);
    EXPECT_EQ(mover.slot, 0.0);
    // The clock stands at 250, yet the home angle is the plain 0.31 of ring 1. Drift is therefore
    // not part of homeAngle; it is added when the angle is drawn.
    EXPECT_NEAR(mover.homeAngle, 0.31, 1e-12);
    EXPECT_NEAR(mover.restingAngle, 0.31, 1e-12);
    EXPECT_EQ(mover.label, "U");

    // An empty list clears people and positions but leaves the clock running on from where it was.
    // The `mover` reference points into the hash and must not be read after this call.
    state.sync({});
    EXPECT_TRUE(state.nodes.isEmpty());
    EXPECT_TRUE(state.positions.isEmpty());
    EXPECT_EQ(state.clock, 250.0);
}

// Rings of people who were laid out before, mid-glide and at a later clock,
// with newcomers added and some people gone.
TEST(RingsMotionStateTest, AnchoredPeopleNeverJumpAndNewcomersFillTheGaps)
{
    // Counts the rings that reach the halfway check further down, which runs only when exactly one
    // newcomer joins an occupied ring. The final expectation uses it to show that the check really
    // ran.
    int singleNewcomerRings = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        // One generator per round, seeded by the loop number, lets a failure be replayed from the
        // seed it prints.
        std::mt19937 random(seed);
        const auto uniform = [&random](double low, double high) {
            return std::uniform_real_distribution<double>(low, high)(random);
        };
        const auto count = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };

        QList<Relationship> before;
        const int people = count(1, 24);
        for (int i = 0; i < people; ++i) {
            // About one person in four has no score, and the rest draw from nine whole numbers, so
            // ties and missing scores come up often.
            const std::optional<double> score = count(0, 3) == 0 ? std::nullopt
                                                                 : std::optional<double>(double(count(-2, 6)));
            before.append(person(QStringLiteral("p%1").arg(i), count(1, 5), score));
        }
        RingsMotionState state;
        state.clock = uniform(0, 5000);
        state.sync(before);
        // Let the dots glide part of the way, and move the clock on.
        for (auto& node : state.nodes)
            node.homeAngle += (node.restingAngle - node.homeAngle) * uniform(0, 1) + uniform(-0.3, 0.3);
        state.clock += uniform(1, 20000);

        QList<Relationship> after;
        for (const Relationship& r : before) {
            if (count(0, 5) != 0)
                after.append(r);
        }
        QSet<QString> newcomers;
        for (int i = 0, extra = count(0, 4); i < extra; ++i) {
            const QString id = QStringLiteral("new%1").arg(i);
            after.insert(count(0, int(after.size())), person(id, count(1, 5), double(count(-2, 6))));
            newcomers.insert(id);
        }

        // Keeps the angles from just before the sync. Anchors are compared with this copy at the
        // same clock, so any difference is a jump caused by the sync and not by drift.
        const QHash<QString, RingNodeMotion> old = state.nodes;
        state.sync(after);
        ASSERT_EQ(state.nodes.size(), after.size()) << seed;

        for (int ring = 1; ring <= 5; ++ring) {
            const QStringList order = slotOrder(state, ring);
            QStringList anchorsBySlot;
            QStringList anchorsByAngle;
            for (const QString& id : order) {
                if (!newcomers.contains(id)) {
                    anchorsBySlot.append(id);
                    anchorsByAngle.append(id);
                    // No jump: drawn where it was drawn just before.
                    EXPECT_NEAR(state.nodes[id].drawnAngle(state.clock), old[id].drawnAngle(state.clock), 1e-9)
                        << seed << " " << id.toStdString();
                }
            }
            // Anchors keep their order around the ring.
            std::sort(anchorsByAngle.begin(), anchorsByAngle.end(), [&](const QString& a, const QString& b) {
                // Orders the anchors by where they were drawn before the sync, measured from the
                // ring's starting angle, with the id settling ties. The new slots need match this
                // only up to rotation, since another anchor may now hold the first slot.
                const double ra = positiveRemainder(old[a].drawnAngle(state.clock) - 0.31 * ring);
                const double rb = positiveRemainder(old[b].drawnAngle(state.clock) - 0.31 * ring);
                return ra != rb ? ra < rb : a < b;
            });
            EXPECT_TRUE(isRotationOf(anchorsBySlot, anchorsByAngle)) << seed << " ring " << ring;

            // A single newcomer lands halfway along the arc between the anchors on
            // either side.
            if (order.size() >= 2 && order.size() - anchorsBySlot.size() == 1) {
                ++singleNewcomerRings;
                const qsizetype j = std::find_if(order.begin(), order.end(),
                                                 [&](const QString& id) { return newcomers.contains(id); })
                                    - order.begin();
                // The neighbours wrap round the ring, so the first slot's predecessor is the last.
                // With a single newcomer both are anchors and are found in `old`. On a ring of two
                // they are the same person: the arc comes out as 0, is raised to a full turn, and
                // the newcomer lands directly opposite.
                const double previous = old[order[(j + order.size() - 1) % order.size()]].drawnAngle(state.clock);
                const double next = old[order[(j + 1) % order.size()]].drawnAngle(state.clock);
                double arc = std::fmod(next - previous, kTwoPi);
                if (arc <= 0)
                    arc += kTwoPi;
                EXPECT_NEAR(state.nodes[order[j]].drawnAngle(state.clock), previous + arc / 2, 1e-9) << seed;
            }

            // Every resting angle lies within half a turn of homeAngle + the ring's
            // mean offset (a direction, so up to whole turns).
            double sumCos = 0;
            double sumSin = 0;
            std::vector<double> offsets;
            for (const QString& id : order) {
                offsets.push_back(state.nodes[id].restingAngle - state.nodes[id].homeAngle);
                sumCos += std::cos(offsets.back());
                sumSin += std::sin(offsets.back());
            }
            // Averages the offsets as directions, by summing their cosines and sines, so offsets
            // that differ by whole turns do not skew the mean. An empty ring gives atan2(0, 0),
            // which is 0, and is skipped below.
            const double mean = std::atan2(sumSin, sumCos);
            if (!offsets.empty()) {
                // The mean lies within half a turn of zero while the offsets may carry whole
                // turns, so the count of turns is taken from the first offset. Its neighbours are
                // tried too, as rounding can go either way near half a turn. A single count must
                // fit all offsets of the ring.
                const double turns = std::round((offsets.front() - mean) / kTwoPi);
                const double nearTurns[] = {turns - 1, turns, turns + 1};
                const bool withinHalfTurn = std::any_of(std::begin(nearTurns), std::end(nearTurns), [&](double k) {
                    return std::all_of(offsets.begin(), offsets.end(), [&](double x) {
                        return std::abs(x - mean - kTwoPi * k) <= std::numbers::pi + 1e-9;
                    });
                });
                EXPECT_TRUE(withinHalfTurn) << seed << " ring " << ring;
            }
            for (const QString& id : order) {
                const RingNodeMotion& node = state.nodes[id];
                // The resting angle is still the even slot, up to whole turns.
                const double even = 0.31 * ring + kTwoPi * node.slot;
                // Comparing cosine and sine treats angles that are whole turns apart as equal,
                // with no wrapping needed.
                EXPECT_NEAR(std::cos(node.restingAngle), std::cos(even), 1e-9);
                EXPECT_NEAR(std::sin(node.restingAngle), std::sin(even), 1e-9);
                // Half of the full jitter widths, 18 on rings 1 and 2 and 30 on the outer ones.
                // The upper end is exclusive.
                const double halfRange = ring <= 2 ? 9 : 15;
                EXPECT_GE(node.radiusJitter, -halfRange);
                EXPECT_LT(node.radiusJitter, halfRange);
            }
        }
    }
    EXPECT_GT(singleNewcomerRings, 20);
}

// Long after the first layout the whole ring has drifted round; the same people
// again keep their slots and rest.
TEST(RingsMotionStateTest, TheSamePeopleAgainKeepTheirSlots)
{
    // Eight people per ring, with scores that differ within each ring and do not follow the ids,
    // so the order kept is a real score order.
    QList<Relationship> people;
    for (int i = 0; i < 40; ++i)
        people.append(person(QStringLiteral("p%1").arg(i), i % 5 + 1, double((i * 7) % 11)));
    RingsMotionState state;
    state.sync(people);
    for (const double clock : {700.0, 12'345.0, 98'765.4}) {
        state.clock = clock;
        const QHash<QString, RingNodeMotion> before = state.nodes;
        state.sync(people);
        for (auto it = state.nodes.cbegin(); it != state.nodes.cend(); ++it) {
            // Slots are compared exactly: if drift were mistaken for a change of order, the ring
            // would be renumbered and everyone would start to glide.
            EXPECT_EQ(it->slot, before[it.key()].slot) << clock;
            EXPECT_NEAR(it->restingAngle, it->homeAngle, 1e-9) << clock;
        }
    }
}

TEST(RingsMotionStateTest, JitterAndLabelsAreRepeatable)
{
    const QList<Relationship> people{person("abc", 1), person("def", 4, 2.0), person("ghi", 4, 1.0)};
    RingsMotionState first;
    first.sync(people);
    RingsMotionState second;
    second.clock = 0;
    second.sync(people);
    EXPECT_EQ(first.nodes, second.nodes);
    // The jitter depends only on the id and the ring's width: a hash centred by subtracting 0.5,
    // then scaled by 18 on ring 1 or 30 on ring 4. Nothing random enters, so a person gets the
    // same jitter in every layout.
    EXPECT_DOUBLE_EQ(first.nodes["abc"].radiusJitter, (stableUnitHash(QStringLiteral("abc"), 1) - 0.5) * 18);
    EXPECT_DOUBLE_EQ(first.nodes["def"].radiusJitter, (stableUnitHash(QStringLiteral("def"), 1) - 0.5) * 30);

    struct Case {
        std::optional<QString> name;
        int ring;
        QString label;
    };
    // Only rings 1 and 2 carry labels, made from the first characters of at most two words. Words
    // split at spaces but not at tabs, so "ann\tmarie" gives just "A". Upper-casing can lengthen a
    // label, as ß becomes SS, and an e with a combining accent stays whole as one character.
    const Case cases[] = {
        {QString("ann marie lee"), 1, "AM"},
        {std::nullopt, 2, "U"},
        {QString(""), 1, "U"},
        {QString("ann marie"), 3, ""},
        {std::nullopt, 5, ""},
        {QString("  bob   smith "), 2, "BS"},
        {QString("\u00dfen x"), 1, "SSX"},
        {QString("e\u0301va"), 1, "E\u0301"},
        {QString("cher"), 1, "C"},
        {QString("ann\tmarie"), 1, "A"},
    };
    for (const Case& c : cases) {
        Relationship r = person("p", c.ring);
        r.display_name = c.name;
        EXPECT_EQ(ringLabel(r, c.ring), c.label) << c.label.toStdString();
    }
    EXPECT_EQ(first.nodes["abc"].label, "U");
    EXPECT_EQ(first.nodes["def"].label, "");
}

TEST(RingsMotionStateTest, AdvanceClampsFramesEasesSpeedAndFinishesGlides)
{
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-06-01T12:00:00Z"), Qt::ISODate);
    RingsMotionState state;
    state.sync({person("p", 2)});
    // Opens a gap of exactly 1.0, so what is left of the glide can be read directly as a power of
    // the easing factor.
    state.nodes["p"].restingAngle = state.nodes["p"].homeAngle + 1.0;

    EXPECT_EQ(state.advance(start, 1), 0.0); // no previous frame yet
    EXPECT_EQ(state.clock, 0.0);
    EXPECT_EQ(state.lastTick, start);

    // A 10-second stall counts as 3 frames.
    EXPECT_EQ(state.advance(start.addSecs(10), 1), 3.0);
    EXPECT_EQ(state.clock, 3.0);
    // Each frame leaves 0.88 of the gap, so three frames leave 0.88^3, about 0.681.
    EXPECT_NEAR(state.nodes["p"].restingAngle - state.nodes["p"].homeAngle, std::pow(0.88, 3), 1e-12);
    // A clock that went back counts as none.
    EXPECT_EQ(state.advance(start.addSecs(5), 1), 0.0);
    EXPECT_EQ(state.clock, 3.0);

    // Target 0: the speed falls by 0.92 per frame until the clock stands still;
    // the glide goes on and snaps.
    QDateTime now = start.addSecs(5);
    // Starts from the time that went back, not from the latest one seen. The 3 frames expected
    // next show that advance() stored the earlier time as its last tick; otherwise this call would
    // count as backwards too.
    const auto frame = [&](double target) {
        now = now.addMSecs(50); // 3 frames
        return state.advance(now, target);
    };
    EXPECT_EQ(frame(0), 3.0);
    EXPECT_NEAR(state.speedMultiplier, std::pow(0.92, 3), 1e-12);
    for (int i = 0; i < 300; ++i)
        frame(0);
    // By now 301 calls of 3 frames have run, and 0.92^903 is about 2e-33. A clock step scaled by
    // that is too small to change the stored double, which is why the clock can be compared
    // exactly below.
    EXPECT_LT(state.speedMultiplier, 1e-30);
    const double stopped = state.clock;
    frame(0);
    EXPECT_EQ(state.clock, stopped);
    // The glide has finished although the target speed was 0 throughout, so gliding does not
    // depend on the speed multiplier.
    EXPECT_EQ(state.nodes["p"].homeAngle, state.nodes["p"].restingAngle);

    // The snap: within 0.0005 the home angle takes the resting angle exactly.
    state.nodes["p"].restingAngle = state.nodes["p"].homeAngle + 0.0004;
    frame(0);
    EXPECT_EQ(state.nodes["p"].homeAngle, state.nodes["p"].restingAngle);

    // Back at target 1 the speed ramps up by the easing, not at once.
    frame(1);
    // Three frames close 1 - 0.92^3, about 0.221, of the distance to the target. The next three
    // close the same share of what is left: 0.221 + 0.779 * 0.221, about 0.394. The speed left
    // over from before is far below the tolerance and counts as zero.
    const double ramp = 1 - std::pow(0.92, 3);
    EXPECT_NEAR(state.speedMultiplier, ramp, 1e-12);
    frame(1);
    EXPECT_NEAR(state.speedMultiplier, ramp + (1 - ramp) * ramp, 1e-12);
    EXPECT_GT(state.clock, stopped);
}

} // namespace
} // namespace orvane
