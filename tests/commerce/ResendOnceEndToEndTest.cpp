/*
 * Runs the app's client against a real engine process to check that a run start and an e-mail
 * removal which are sent twice take effect once. The fixture starts the engine with one delay
 * fault for either request, saves a signed-in session and gives the client a time-out shorter than
 * the delay. The test then creates an intent, starts a run from it and removes an address, waiting
 * for one callback before it makes the next call. The run's effect is counted in the engine's own
 * SQLite file, the removal's is read from the reply.
 */
#include "engine/EngineClient.h"

#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceRun.h"
#include "engine/Suggestion.h"
#include "standins/engine/EngineTestKit.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The app's client against the real engine, whose first run start and first e-mail removal act at once but answer
// only after the client's time-out, so the client sends them again.
class ResendOnceEndToEnd : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the client goes before the engine it talks to,
    // and the engine before the folder holding its database.
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;

    void SetUp() override
    {
        // With count=1 the fault applies to the first request alone, so the resend is answered
        // without the 4000 ms delay.
        ASSERT_TRUE(engine.start({"--db", dbPath(), "--anon-key", "anon", "--seed", engine::test::demoSeedPath(),
                                  "--fault", "/api/v1/commerce/runs,method=POST,delay=4000,act_first,count=1",
                                  "--fault", "/api/v1/user/remove_email,method=POST,delay=4000,act_first,count=1"}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")));
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false,
                                                engine::test::isolatedEnvironment([this] { return home.defaults(); }));
        RequestPipelineSettings settings = client->pipelineSettings();
        settings.refresh.signInServiceURL = engine.baseURL();
        settings.refresh.anonKey = QStringLiteral("anon");
        // The 1.5 s limit must stay below the 4 s delay; a limit above it would let the first
        // answer arrive and nothing would be resent.
        settings.timeouts[static_cast<std::size_t>(RequestTimeout::s10)] = 1500ms;
        client->setPipelineSettings(settings);
    }

    QString dbPath() const { return data.filePath(QStringLiteral("engine.sqlite")); }

    // Returns -1 when the file can't be opened or queried, which keeps a failed read apart from a
    // count of zero.
    int runsInDatabase() const
    {
        const QString connection = QStringLiteral("resend-once-runs");
        int count = -1;
        {
            // The inner block ends the lives of the query and the database handle before
            // removeDatabase, which Qt requires for a connection that is no longer in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(dbPath());
            QSqlQuery query(db);
            if (db.open() && query.exec(QStringLiteral("SELECT COUNT(*) FROM commerce_records WHERE kind = 'run'"))
                && query.next())
                count = query.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(connection);
        return count;
    }
};

TEST_F(ResendOnceEndToEnd, AResentRunStartAndEmailRemovalActOnce)
{
    Suggestion suggestion;
    suggestion.id = QStringLiteral("buy-demo-001");
    // The outer optional says whether the callback has run, the inner one whether it brought a
    // reply.
    std::optional<std::optional<CommerceIntentResponse>> intent;
    client->createIntent(suggestion, [&](std::optional<CommerceIntentResponse> reply) { intent = reply; });
    ASSERT_TRUE(waitUntil([&] { return intent.has_value(); }, 30s));
    ASSERT_TRUE(*intent);
    const int runsBefore = runsInDatabase();
    ASSERT_GE(runsBefore, 0);

    std::optional<std::optional<CommerceRunResponse>> run;
    client->startCommerceRun((*intent)->intent.id, false, false, {}, QStringLiteral("link"), false, std::nullopt, {},
                             [&](std::optional<CommerceRunResponse> reply) { run = reply; });
    ASSERT_TRUE(waitUntil([&] { return run.has_value(); }, 30s));
    ASSERT_TRUE(*run) << "the resend gets the first start's reply";
    // Counted against the earlier total: with 2 runs before, one start gives 3, and a resend that
    // started another would give 4.
    EXPECT_EQ(runsInDatabase(), runsBefore + 1) << "one run, not one per send";

    std::optional<std::pair<bool, std::optional<QString>>> removal;
    client->removeEmail(QStringLiteral("dee.work@example.com"), [&](bool removed, std::optional<QString> message) {
        removal = {removed, message};
    });
    ASSERT_TRUE(waitUntil([&] { return removal.has_value(); }, 30s));
    EXPECT_TRUE(removal->first) << "the resend hears of the first removal, not of an address that is gone";
    EXPECT_EQ(removal->second, std::nullopt);
}

} // namespace
} // namespace orvane
