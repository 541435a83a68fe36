/*
 * Drives the reporter that sends this computer's zone to the server and applies the settings that
 * come back. World supplies its surroundings as plain fields read at call time, so a test can
 * change the account, zone, clock or write count between a send and the reply it releases by hand.
 * Tests use the static entry points over the process installed in SetUp(), except two that build
 * their own reporter to look at its state. The periodic check retries a failed send after a
 * minute, but leaves an answered or rejected zone alone while the account and zone stay the same.
 */
#include "settings/TimeZoneReporter.h"
#include "foundation/time/AppTimeZone.h"
#include "platform/SystemTimeZoneWatcher.h"

#include "CapturingLog.h"
#include "FakeClock.h"
#include "FakeSystemTimeZoneWatcher.h"
#include "QtPrinters.h"
#include "support/HeldCalls.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using Reply = TimeZoneServerReply;
using ZoneSettings = std::optional<UserTimezoneSettings>;

UserTimezoneSettings reporterPinned(const QString& zone)
{
    return UserTimezoneSettings{zone, false, zone};
}

// The reporter's world, moved by hand: sends and loads are held until released; `events` keeps the order of what
// the reporter did.
struct World {
    HeldCalls<Reply, QString> sends;
    HeldCalls<ZoneSettings> loads;
    QString zone = QStringLiteral("Europe/Lisbon");
    std::optional<QString> account = QStringLiteral("user-a");
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    int writes = 0;
    QList<UserTimezoneSettings> applied;
    QStringList events;
    bool authenticated = true;
    bool qaSidecar = false;
    FakeSystemTimeZoneWatcher::Factory watchers;

    // The functions read the fields through this World's address, so later changes to a field
    // reach a reporter that already exists, and the World must stay in place while one uses it.
    TimeZoneReporter::Functions functions()
    {
        TimeZoneReporter::Functions f;
        f.send = [this, hook = sends.hook()](const QString& z, TimeZoneReporter::SendCompletion completion) {
            // Noted before the call is held, so `events` shows when a report was sent and not when
            // it was answered.
            events << QStringLiteral("send ") + z;
            hook(z, std::move(completion));
        };
        f.zone = [this] { return zone; };
        f.account = [this] { return account; };
        f.now = [this] { return clock->uptime(); };
        f.apply = [this](const UserTimezoneSettings& s) {
            events << QStringLiteral("apply ") + s.effective;
            applied << s;
        };
        f.settingsWrites = [this] { return writes; };
        f.load = loads.hook();
        return f;
    }

    // Installed as the process's environment, so the static entry points run over this world.
    void install()
    {
        TimeZoneReporter::Process p;
        p.functions = functions();
        p.isAuthenticated = [this] { return authenticated; };
        p.isQASidecar = [this] { return qaSidecar; };
        // Only notes the call, with \"-\" for no account; the real app time zone stays untouched.
        p.applyStoredPin = [this](const std::optional<QString>& a) {
            events << QStringLiteral("pin ") + a.value_or("-");
        };
        p.makeWatcher = watchers.make();
        TimeZoneReporter::install(std::move(p));
    }
};

class TimeZoneReporterTest : public ::testing::Test {
protected:
    World world;
    void SetUp() override { world.install(); }
};

} // namespace

TEST_F(TimeZoneReporterTest, OneReportIsInFlightAndAskingMeanwhileSendsExactlyOneMore)
{
    TimeZoneReporter::reportNow();
    TimeZoneReporter::reportNow();
    ASSERT_EQ(world.sends.count(), 1);
    world.sends.release(0, Reply::answered(reporterPinned("Europe/Lisbon")));
    // The second request was only remembered while the first was out, and this reply lets it go.
    // Further requests in the meantime would still add up to one send.
    ASSERT_EQ(world.sends.count(), 2);
    world.sends.release(1, Reply::answered(reporterPinned("Europe/Lisbon")));
    EXPECT_EQ(world.sends.count(), 2);
    EXPECT_EQ(world.applied.size(), 2);
}

TEST_F(TimeZoneReporterTest, AFailedReportIsRetriedAfterAMinuteOfUptimeWhateverTheWallClockDoes)
{
    TimeZoneReporter::reportNow();
    world.sends.release(0, Reply::unreachable());
    world.clock->advance(30s);
    TimeZoneReporter::reportIfNeeded();
    EXPECT_EQ(world.sends.count(), 1);

    // 30 s and 31 s make 61 s since the failure, just past the minute.
    world.clock->advance(31s);
    // The wall clock goes back a day while uptime keeps counting. A wait measured by the wall
    // clock would now seem far from over.
    world.clock->setNow(world.clock->now().addDays(-1));
    TimeZoneReporter::reportIfNeeded();
    EXPECT_EQ(world.sends.count(), 2);
    // In flight: the check leaves it alone.
    world.clock->advance(5min);
    TimeZoneReporter::reportIfNeeded();
    EXPECT_EQ(world.sends.count(), 2);
}

TEST_F(TimeZoneReporterTest, AnAnsweredZoneIsNotSentAgainUntilTheZoneOrTheAccountChanges)
{
    TimeZoneReporter::reportNow();
    world.sends.release(0, Reply::answered(reporterPinned("Europe/Lisbon")));
    // Thirty days rule out any expiry: time alone never makes an answered zone due again.
    world.clock->advance(std::chrono::hours(24 * 30));
    TimeZoneReporter::reportIfNeeded();
    EXPECT_EQ(world.sends.count(), 1);

    world.zone = QStringLiteral("Asia/Tokyo");
    TimeZoneReporter::reportIfNeeded();
    ASSERT_EQ(world.sends.count(), 2);
    world.sends.release(1, Reply::answered(reporterPinned("Asia/Tokyo")));

    // Moves past the minute's wait, so the account is the only thing this check depends on. The
    // zone is still Asia/Tokyo, yet it is sent again because it was delivered for user-a only.
    world.clock->advance(2min);
    world.account = QStringLiteral("user-b");
    TimeZoneReporter::reportIfNeeded();
    EXPECT_EQ(world.sends.count(), 3);
    EXPECT_EQ(world.events, (QStringList{"send Europe/Lisbon", "apply Europe/Lisbon", "send Asia/Tokyo",
                                         "apply Asia/Tokyo", "send Asia/Tokyo"}));
}

TEST_F(TimeZoneReporterTest, SignedOutOrInTheQASidecarNothingIsSent)
{
    world.authenticated = false;
    TimeZoneReporter::start();
    TimeZoneReporter::reportNow();
    TimeZoneReporter::reportIfNeeded();
    EXPECT_EQ(world.sends.count(), 0);
    // The pin still applies while signed out.
    EXPECT_EQ(world.events, QStringList{"pin user-a"});

    world.authenticated = true;
    world.qaSidecar = true;
    world.events.clear();
    CapturingLog log;
    world.install();
    TimeZoneReporter::start();
    TimeZoneReporter::reportNow();
    TimeZoneReporter::reportIfNeeded();
    EXPECT_EQ(world.sends.count(), 0);
    EXPECT_TRUE(world.events.isEmpty());
    // A single line in total: start() logs that it was skipped, while the two report calls do
    // nothing without a word.
    EXPECT_EQ(log.systemLines(), QStringList{"[QA sidecar] skipped start()"});
    EXPECT_FALSE(TimeZoneReporter::isWatchingSystemZone());
}

TEST_F(TimeZoneReporterTest, StartAppliesThePinFirstAndRegistersTheWatcherOnce)
{
    TimeZoneReporter::start();
    // The stored pin comes before the send, so the app is already in the account's zone while the
    // server's reply is awaited.
    EXPECT_EQ(world.events, (QStringList{"pin user-a", "send Europe/Lisbon"}));
    world.sends.release(0, Reply::unreachable());
    TimeZoneReporter::start();
    EXPECT_EQ(world.watchers.made, 1);
    EXPECT_TRUE(TimeZoneReporter::isWatchingSystemZone());
}

// The reply to a report sent for user-a at write count 0 while Lisbon was this computer's zone.
TEST_F(TimeZoneReporterTest, RepliesAreAppliedOnlyForTheSameAccountAndAnUnmovedWriteCount)
{
    struct Row {
        const char* name;
        Reply reply;
        std::function<void(World&)> beforeReply;
        // For a rejected reply: what happens before the load answers, and its answer.
        std::function<void(World&)> beforeLoad;
        ZoneSettings loaded;
        // Whether the zone counts as delivered for user-a. A rejection counts too, since the
        // server did reply; an unreachable server or a changed account doesn't.
        bool delivered;
        int loads;
        QList<UserTimezoneSettings> applied;
    };
    const UserTimezoneSettings answer = reporterPinned("Asia/Tokyo");
    const auto nothing = [](World&) {};
    // Delivery and applying are judged separately. A settings write while the report is out (count
    // 0 to 1) still leaves the zone delivered, but the answer is not applied, as it may be older
    // than that write. For a rejection the same checks run again when the load answers, because
    // the account or the count can also change during the load.
    const std::vector<Row> rows = {
        {"answered", Reply::answered(answer), nothing, nothing, {}, true, 0, {answer}},
        {"answered after a settings write",
         Reply::answered(answer),
         [](World& w) { ++w.writes; },
         nothing,
         {},
         true,
         0,
         {}},
        {"rejected, then loaded", Reply::rejected(), nothing, nothing, answer, true, 1, {answer}},
        {"rejected, written before the load answers",
         Reply::rejected(),
         nothing,
         [](World& w) { ++w.writes; },
         answer,
         true,
         1,
         {}},
        {"rejected, signed in elsewhere before the load answers",
         Reply::rejected(),
         nothing,
         [](World& w) { w.account = QStringLiteral("user-b"); },
         answer,
         true,
         1,
         {}},
        {"rejected, the load failed", Reply::rejected(), nothing, nothing, std::nullopt, true, 1, {}},
        {"answered after an account change",
         Reply::answered(answer),
         [](World& w) { w.account = QStringLiteral("user-b"); },
         nothing,
         {},
         false,
         0,
         {}},
        {"unreachable", Reply::unreachable(), nothing, nothing, {}, false, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh world and reporter for each row, so counts and delivered state don't carry over;
        // the fixture's installed one plays no part.
        World w;
        TimeZoneReporter reporter(w.functions());
        reporter.report();
        row.beforeReply(w);
        w.sends.release(0, row.reply);
        // The report is over as soon as its reply is in, even when a rejection has started a load
        // that is still out.
        EXPECT_FALSE(reporter.inFlight());
        ASSERT_EQ(w.loads.count(), row.loads);
        if (row.loads) {
            row.beforeLoad(w);
            w.loads.release(0, row.loaded);
        }
        EXPECT_EQ(reporter.delivered().has_value(), row.delivered);
        if (row.delivered) {
            EXPECT_EQ(*reporter.delivered(),
                      (TimeZoneReporter::Delivered{QStringLiteral("user-a"), QStringLiteral("Europe/Lisbon")}));
        }
        EXPECT_EQ(w.applied, row.applied);
        // No reply leads to another send by itself, not even a rejection or a failure.
        EXPECT_EQ(w.sends.count(), 1);
    }
}

TEST_F(TimeZoneReporterTest, AReplyForAnotherAccountIsDroppedButAPendingReportStillGoesOut)
{
    TimeZoneReporter reporter(world.functions());
    reporter.report();
    reporter.report();
    // The second request can't go out yet; this flag keeps it until the first reply arrives.
    EXPECT_TRUE(reporter.sendAgain());
    world.account = QStringLiteral("user-b");
    world.sends.release(0, Reply::answered(reporterPinned("Asia/Tokyo")));
    EXPECT_FALSE(reporter.delivered().has_value());
    EXPECT_TRUE(world.applied.isEmpty());
    // The reply for user-a is dropped, but the waiting report still goes out and is made for
    // user-b, the account at the time of sending.
    ASSERT_EQ(world.sends.count(), 2);
    world.sends.release(1, Reply::rejected());
    EXPECT_EQ(*reporter.delivered(),
              (TimeZoneReporter::Delivered{QStringLiteral("user-b"), QStringLiteral("Europe/Lisbon")}));
    // A rejected zone is not sent again by the check, however late; an explicit report still sends it.
    world.clock->advance(std::chrono::hours(2));
    reporter.checkAndReport();
    EXPECT_EQ(world.sends.count(), 2);
    reporter.report();
    EXPECT_EQ(world.sends.count(), 3);
}

TEST_F(TimeZoneReporterTest, ASystemZoneChangeRebuildsFormattersRedrawsAndReports)
{
    TimeZoneReporter::start();
    // Ends the first report. Otherwise the one caused by the zone change would wait behind it and
    // the send count below would stay at 1.
    world.sends.release(0, Reply::unreachable());
    ASSERT_NE(world.watchers.last, nullptr);

    const QByteArray savedTZ = qgetenv("TZ");
    const auto before = dateFormatter(QStringLiteral("HH:mm"), true);
    const int revision = AppTimeZoneRevision::shared().value();
    // Set before the watcher fires, because the zone has to be different by the time the reporter
    // reacts.
    qputenv("TZ", "Asia/Tokyo");
    world.watchers.last->fire();
    const auto after = dateFormatter(QStringLiteral("HH:mm"), true);
    // Restored before the last check, which asks for the old zone's formatter again and compares
    // it with the first one.
    qputenv("TZ", savedTZ);

    EXPECT_EQ(after->timeZone().id(), QByteArray("Asia/Tokyo"));
    EXPECT_EQ(AppTimeZoneRevision::shared().value(), revision + 1);
    // The second send goes out although the first failed and the clock hasn't moved: a zone change
    // doesn't wait out the minute.
    EXPECT_EQ(world.sends.count(), 2);
    // The old zone's formatter was dropped too, not only passed over.
    EXPECT_NE(dateFormatter(QStringLiteral("HH:mm"), true), before);
}
