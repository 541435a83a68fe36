/*
 * Drives the refresh cycle over a fake clock and scheduler, with its ports replaced by the lambdas
 * of Rig. A test sets Rig's fields, calls an entry point such as appeared, tick or syncNow, and
 * compares the requests collected since the last take. Tests of intervals move the clock and call
 * tick themselves, while tests of the controller's own timers advance the scheduler. Order matters
 * there: a time such as lastRefresh has to be set before the clock moves, or the age comes out
 * wrong.
 */
#include "canvas/CanvasRefreshController.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "canvas/CanvasState.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// The channel is the same for all, so the id alone tells two rows apart.
Relationship person(const QString& id)
{
    Relationship r;
    r.peer_id = id;
    r.channel = QStringLiteral("imessage");
    return r;
}

// Records every request the cycle makes, in order, and answers its reads from plain fields.
struct Rig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Built from clock, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    CanvasState state;
    QStringList calls;
    QList<Relationship> rows;
    // Empty means relationships were never asked for, and then they are due at once.
    std::optional<QDateTime> lastRefresh;
    bool settingUp = false;
    bool coChannelsRequested = false;
    bool ringsReady = true;
    // Empty by default, so a succeeded request marks no rings unless a test sets it, even though
    // ringsReady starts as true.
    std::optional<qint64> readyAfter;
    bool signedIn = true;
    // Declared last so that it is destroyed first: its ports capture this and read the fields
    // above. For the same reason a Rig must stay where it was built.
    std::unique_ptr<CanvasRefreshController> controller;

    Rig()
    {
        CanvasRefreshController::Ports p;
        p.relationships = [this] { return rows; };
        p.lastRefreshRequestedAt = [this] { return lastRefresh; };
        p.refreshRelationships = [this](const QDateTime& at) {
            // The port that reports the last request reads this same field, so a refresh made by
            // the controller restarts the interval without help from the test.
            lastRefresh = at;
            calls << QStringLiteral("relationships");
        };
        p.hasRequestedCoChannels = [this] { return coChannelsRequested; };
        // The flag is written as 0 or 1, which is how the expected strings below spell it.
        p.loadCoChannels = [this](bool force) { calls << QStringLiteral("coChannels force=%1").arg(force); };
        p.goingQuietDismissals = [] { return QHash<QString, QString>{}; };
        p.refreshHealth = [this](bool force) { calls << QStringLiteral("health force=%1").arg(force); };
        p.refreshGraphSetup = [this](bool force, const QDateTime&) {
            calls << QStringLiteral("setup force=%1").arg(force);
        };
        p.isSettingUp = [this] { return settingUp; };
        p.setupRingsReady = [this] { return ringsReady; };
        p.readyAfterGraphRequest = [this] { return readyAfter; };
        p.markScoredRingsLoaded = [this] { calls << QStringLiteral("ringsLoaded"); };
        p.refreshSourceSettings = [this] { calls << QStringLiteral("sources"); };
        p.refreshAuthStatus = [this] { calls << QStringLiteral("auth"); };
        p.refreshScore = [this] { calls << QStringLiteral("score"); };
        p.installKeyRouter = [this] { calls << QStringLiteral("router"); };
        p.signedIn = [this] { return signedIn; };
        controller = std::make_unique<CanvasRefreshController>(p, state, clock, scheduler);
    }

    // Empties the list, so a comparison covers just what was asked since the previous take.
    QStringList take()
    {
        QStringList out = calls;
        calls.clear();
        return out;
    }
};

TEST(CanvasRefreshController, AppearedRunsItsStepsInOrder)
{
    Rig rig;
    rig.rows = {person(QStringLiteral("a")), person(QStringLiteral("a")), person(QStringLiteral("b"))};
    rig.controller->appeared();
    // The whole list is compared, so order counts as well as content. Relationships are in it
    // because lastRefresh is empty, and the set-up read is forced here although ticks leave it
    // unforced.
    EXPECT_EQ(rig.take(),
              (QStringList{"sources", "auth", "relationships", "health force=0", "setup force=1", "router"}));
    // The rows a, a and b become two people, since rows with the same id are merged.
    EXPECT_EQ(rig.controller->aggregated().size(), 2);
    EXPECT_TRUE(rig.controller->byID().contains(QStringLiteral("b")));
    EXPECT_TRUE(rig.controller->ticking());
}

// Signed out, the window reads nothing of an account, on appearing or on its ticks; signed in again, the next tick
// reads it all.
TEST(CanvasRefreshController, SignedOutNothingIsReadUntilTheNextSignIn)
{
    Rig rig;
    rig.signedIn = false;
    rig.controller->appeared();
    // The key router reads nothing of an account, so it is installed even when signed out.
    EXPECT_EQ(rig.take(), QStringList{"router"});
    EXPECT_TRUE(rig.controller->ticking());
    for (int tick = 0; tick < 3; ++tick) {
        // Ten minutes is the longest relationships interval, so the silence comes from being
        // signed out and not from a read that isn't due yet.
        rig.clock->advance(10min);
        rig.controller->tick();
    }
    EXPECT_TRUE(rig.take().isEmpty());

    rig.signedIn = true;
    rig.clock->advance(10min);
    rig.controller->tick();
    const QStringList read = rig.take();
    // Checks that the reads are there, not their order. The sources are among them because there
    // are still no people.
    for (const char* call : {"sources", "auth", "health force=0", "setup force=0", "relationships"})
        EXPECT_TRUE(read.contains(QString::fromLatin1(call))) << call;
}

TEST(CanvasRefreshController, TickRefreshesRelationshipsByTheSetUpInterval)
{
    struct Case {
        bool settingUp;
        std::chrono::seconds age;
        bool refreshes;
    };
    // The limits are inclusive: 15 s while setting up and 600 s otherwise refresh, and one second
    // less does not.
    for (const Case c :
         {Case{true, 14s, false}, Case{true, 15s, true}, Case{false, 599s, false}, Case{false, 600s, true}}) {
        // A fresh Rig for each case, since a refresh would rewrite lastRefresh and shift the next
        // age.
        Rig rig;
        rig.rows = {person(QStringLiteral("a"))};
        rig.controller->rebuildPeople(rig.rows);
        rig.settingUp = c.settingUp;
        rig.lastRefresh = rig.clock->now();
        rig.clock->advance(c.age);
        rig.controller->tick();
        EXPECT_EQ(rig.take().contains(QStringLiteral("relationships")), c.refreshes)
            << c.settingUp << " " << c.age.count();
    }
}

TEST(CanvasRefreshController, TickReclassifiesOncePerMinuteAndScoresOnlyWithPeople)
{
    Rig rig;
    rig.lastRefresh = rig.clock->now();
    rig.controller->tick(); // no people: no score refresh, reclassified
    EXPECT_FALSE(rig.take().contains(QStringLiteral("score")));
    const auto first = rig.controller->lastReclassified();
    ASSERT_TRUE(first);

    rig.controller->rebuildPeople({person(QStringLiteral("a"))});
    // There is a person now, but just 30 s have passed since the first tick reclassified, so the
    // score still waits.
    rig.clock->advance(30s);
    rig.controller->tick();
    EXPECT_FALSE(rig.take().contains(QStringLiteral("score")));

    // 30 s and 30 s make the full minute, counted from the first tick; the tick between them did
    // not restart it.
    rig.clock->advance(30s);
    rig.controller->tick();
    EXPECT_TRUE(rig.take().contains(QStringLiteral("score")));
    EXPECT_EQ(*rig.controller->lastReclassified(), rig.clock->now());
}

TEST(CanvasRefreshController, SourceChoicesOnTheTickOnlyWithoutPeopleAndOncePerMinute)
{
    Rig rig;
    rig.lastRefresh = rig.clock->now();
    rig.controller->tick();
    EXPECT_TRUE(rig.take().contains(QStringLiteral("sources")));
    // 59 s is just short of the minute; the extra second below reaches it exactly and the sources
    // are read again.
    rig.clock->advance(59s);
    rig.controller->tick();
    EXPECT_FALSE(rig.take().contains(QStringLiteral("sources")));
    rig.clock->advance(1s);
    rig.controller->tick();
    const QStringList calls = rig.take();
    // The auth refresh goes with it whether or not the store is already reading.
    EXPECT_TRUE(calls.contains(QStringLiteral("sources")));
    EXPECT_TRUE(calls.contains(QStringLiteral("auth")));

    rig.controller->rebuildPeople({person(QStringLiteral("a"))});
    // Twice the minute has passed, so having a person is what stops the read.
    rig.clock->advance(120s);
    rig.controller->tick();
    EXPECT_FALSE(rig.take().contains(QStringLiteral("sources")));
}

TEST(CanvasRefreshController, BecomingKeyCountsOnlyForTheCanvasWindow)
{
    Rig rig;
    QObject other;
    other.setObjectName(QStringLiteral("orvane.settings"));
    QObject canvas;
    canvas.setObjectName(QStringLiteral("orvane.canvas"));
    rig.lastRefresh = rig.clock->now();

    // Long enough for the canvas to ask for relationships too, as the last step shows, so the
    // empty list is due to the other window's name.
    rig.clock->advance(60s);
    rig.controller->windowBecameKey(&other);
    EXPECT_TRUE(rig.take().isEmpty());

    // Brings the age back to zero: at 30 s the canvas asks for health and set-up alone, and at 60
    // s relationships come first.
    rig.lastRefresh = rig.clock->now();
    rig.clock->advance(30s);
    rig.controller->windowBecameKey(&canvas);
    EXPECT_EQ(rig.take(), (QStringList{"health force=0", "setup force=0"}));
    rig.clock->advance(30s);
    rig.controller->windowBecameKey(&canvas);
    EXPECT_EQ(rig.take(), (QStringList{"relationships", "health force=0", "setup force=0"}));
}

TEST(CanvasRefreshController, SyncForcesReadsAndEndsAfterTheFirstSync)
{
    Rig rig;
    rig.controller->syncNow();
    // Co-channels are missing because they were not requested before; once they have been, the
    // next sync forces them as its last call.
    EXPECT_EQ(rig.take(), (QStringList{"relationships", "health force=1", "setup force=1"}));
    EXPECT_TRUE(rig.controller->syncing());

    rig.coChannelsRequested = true;
    rig.scheduler->advance(500ms);
    rig.controller->syncNow();
    EXPECT_EQ(rig.take().last(), QStringLiteral("coChannels force=1"));
    // The end is counted from the first sync: 500 + 699 = 1199 ms is still syncing, and one more
    // millisecond ends it. The second sync at 500 ms does not extend it.
    rig.scheduler->advance(699ms);
    EXPECT_TRUE(rig.controller->syncing());
    rig.scheduler->advance(1ms);
    EXPECT_FALSE(rig.controller->syncing());
}

TEST(CanvasRefreshController, RingsLoadedOnlyAfterTheAnnouncedRequest)
{
    struct Case {
        bool ringsReady;
        std::optional<qint64> readyAfter;
        std::optional<qint64> request;
        bool marks;
    };
    // Marks when the rings are ready and the request number is greater than the announced one: 4
    // after 3 does, 3 after 3 does not, and a missing number on either side does not.
    for (const Case& c : {Case{true, 3, 4, true}, Case{true, 3, 3, false}, Case{true, 3, std::nullopt, false},
                          Case{true, std::nullopt, 4, false}, Case{false, 3, 4, false}}) {
        Rig rig;
        rig.ringsReady = c.ringsReady;
        rig.readyAfter = c.readyAfter;
        rig.controller->relationshipsRequestSucceeded(c.request);
        EXPECT_EQ(rig.take().contains(QStringLiteral("ringsLoaded")), c.marks);
    }
}

TEST(CanvasRefreshController, PinLoadsCoChannelsAndUnpinOnlyRecomputes)
{
    Rig rig;
    rig.controller->pinnedPersonChanged(QStringLiteral("a"));
    EXPECT_EQ(rig.take(), QStringList{"coChannels force=0"});
    // An empty id means nobody is pinned, so there is nothing to load.
    rig.controller->pinnedPersonChanged(std::nullopt);
    EXPECT_TRUE(rig.take().isEmpty());
}

TEST(CanvasRefreshController, StoppedCycleNoLongerTicks)
{
    Rig rig;
    rig.controller->appeared();
    // Drops the calls made on appearing, which would otherwise fail the last check.
    rig.take();
    rig.controller->stop();
    // Time moves through the scheduler and not by calling tick, because the repeating timer is
    // what stop has to end.
    rig.scheduler->advance(10s);
    EXPECT_TRUE(rig.take().isEmpty());
}

} // namespace
