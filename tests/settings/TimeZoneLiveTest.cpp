/*
 * Runs the time zone reporter in realistic surroundings: first the launch step, with a saved
 * sign-in and a stored pin in a temporary home, then whole round trips to an engine process that
 * the fixture starts. The fixture pins Asia/Tokyo for the account before it wraps the reporter's
 * send and load, so the recorded calls are the reporter's own. A test that needs other functions
 * changes `process` before install() and start(). The app time zone is shared by the whole
 * process, so it is cleared again after use.
 */
#include "BuildPaths.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/AppTimeZone.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"
#include "settings/TimeZoneReporter.h"
#include "shell/ShellServices.h"

#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/TimeZoneServerReply.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(TimeZoneLive, TheLaunchStepRegistersTheWatcherAndAppliesTheStoredPin)
{
    TempHome home;
    const QString user = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString token =
        JwtBuilder().iss(QStringLiteral("https://auth.nembry.example/auth/v1")).sub(user).exp(2000000000).token();
    ASSERT_TRUE(
        AuthSessionStore::inFolder(home.configDirectory()).saveSignIn(token, QStringLiteral("r"), std::nullopt));
    // The pin is stored under the account's id, which has to equal the token's sub claim for the
    // launch step to find it.
    home.defaults()->setString(timeZonePinKey(user), QStringLiteral("Asia/Tokyo"));
    TimeZoneReporter::install(TimeZoneReporter::Process::live());

    ShellServices::live().startTimeZoneReporter();
    EXPECT_TRUE(TimeZoneReporter::isWatchingSystemZone());
    EXPECT_EQ(effectiveTimeZone().id(), QByteArray("Asia/Tokyo"));
    setAppTimeZone(std::nullopt);

    // The health check's hook and the sign-in's report reach the shared reporter.
    TimeZoneReporter::Process process = TimeZoneReporter::Process::live();
    int sends = 0;
    process.functions.send = [&sends](const QString&, TimeZoneReporter::SendCompletion completion) {
        ++sends;
        // Completes inside the call, so the counts below can be checked without running the event
        // loop.
        completion(TimeZoneServerReply::unreachable());
    };
    process.isAuthenticated = [] { return true; };
    TimeZoneReporter::install(process);
    const EngineClientEnvironment environment = EngineClientEnvironment::live();
    ASSERT_TRUE(environment.hooks.reportTimeZoneIfNeeded);
    environment.hooks.reportTimeZoneIfNeeded();
    EXPECT_EQ(sends, 1);
    // Goes out at once although the previous report has just failed: an explicit report skips the
    // minute's wait that holds back reportIfNeeded().
    ShellServices::live().reportTimeZoneNow();
    EXPECT_EQ(sends, 2);
}

// The shared client signed in to the real engine as the demo account, whose settings pin Asia/Tokyo; the reporter
// runs on the live functions except where a test wraps one to watch it.
class TimeZoneEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    TimeZoneReporter::Process process = TimeZoneReporter::Process::live();
    QStringList sent;
    QList<TimeZoneServerReply::Kind> replies;
    int loads = 0;

    void SetUp() override
    {
        ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                                  buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        EngineClient& client = EngineClient::shared();
        client.setBaseURL(engine.baseURL());
        ASSERT_TRUE(engine::test::connectToEngine(client, engine));
        std::optional<TimeZoneServerReply> pinned;
        // Sent through the client directly, and waited for, so the account has a known pin before
        // the reporter starts and this update doesn't show up in `sent`.
        client.updateTimezoneSettings(QStringLiteral("Asia/Tokyo"), false,
                                      [&](TimeZoneServerReply reply) { pinned = reply; });
        ASSERT_TRUE(waitUntil([&] { return pinned.has_value(); }, 30s));
        ASSERT_EQ(pinned->kind(), TimeZoneServerReply::Kind::answered);

        // The capture copies the live function before the assignment replaces it, so the wrapper
        // calls the original and not itself.
        process.functions.send = [this, send = process.functions.send](const QString& zone,
                                                                       TimeZoneReporter::SendCompletion completion) {
            sent << zone;
            send(zone, [this, completion](TimeZoneServerReply reply) {
                // Recorded just before the reporter handles the reply, within the same call.
                replies << reply.kind();
                completion(reply);
            });
        };
        process.functions.load = [this, load = process.functions.load](TimeZoneReporter::LoadCompletion completion) {
            ++loads;
            load(std::move(completion));
        };
    }

    void TearDown() override { setAppTimeZone(std::nullopt); }

    std::optional<QString> storedPin() const
    {
        const std::optional<QString> user = currentSessionAccount();
        // Without a signed-in account there is no key to look under, so the result is empty, the
        // same as for an account with no pin.
        return user ? home.defaults()->stringValue(timeZonePinKey(*user)) : std::nullopt;
    }
};

TEST_F(TimeZoneEndToEnd, ASignedInStartReportsTheZoneAndAppliesTheAnswer)
{
    // Installed and started in one turn, so no health tick reports first.
    TimeZoneReporter::install(process);
    TimeZoneReporter::start();
    ASSERT_TRUE(waitUntil([&] { return !replies.isEmpty(); }, 30s));
    // The zone function is left live here, so this expects the machine running the test to be in
    // UTC.
    EXPECT_EQ(sent, QStringList{QStringLiteral("UTC")});
    EXPECT_EQ(replies, QList<TimeZoneServerReply::Kind>{TimeZoneServerReply::Kind::answered});
    EXPECT_EQ(effectiveTimeZone().id(), QByteArray("Asia/Tokyo"));
    EXPECT_EQ(storedPin(), std::optional<QString>(QStringLiteral("Asia/Tokyo")));
    // An answer already carries the account's settings; only a rejection makes the reporter load
    // them separately.
    EXPECT_EQ(loads, 0);
}

TEST_F(TimeZoneEndToEnd, AnUnknownZoneIsRejectedOnceAndTheAccountsOwnZoneIsApplied)
{
    process.functions.zone = [] { return QStringLiteral("Mars/Olympus_Mons"); };
    // Every reading is two minutes on, so only the delivered zone can hold a retry back.
    auto uptime = std::make_shared<std::chrono::milliseconds>(0);
    // Returns the time after the step, so the readings are 2, 4, 6 minutes and so on. The counter
    // is shared because copies of this function must all advance the same one.
    process.functions.now = [uptime] { return *uptime += 2min; };
    TimeZoneReporter::install(process);
    TimeZoneReporter::start();
    ASSERT_TRUE(waitUntil([&] { return loads == 1 && effectiveTimeZone().id() == "Asia/Tokyo"; }, 30s));
    EXPECT_EQ(replies, QList<TimeZoneServerReply::Kind>{TimeZoneServerReply::Kind::rejected});
    EXPECT_EQ(storedPin(), std::optional<QString>(QStringLiteral("Asia/Tokyo")));

    for (int tick = 0; tick < 3; ++tick)
        TimeZoneReporter::reportIfNeeded();
    // Each tick is past the minute that holds back a failed report, so a rejection treated as a
    // failure would push this above 1.
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(loads, 1);
}

} // namespace
} // namespace orvane
