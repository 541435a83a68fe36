/*
 * Runs the score model against a real engine process over HTTP, with the session read from
 * storage. A seeded account must yield the numbers in the seed file; then a fresh account replaces
 * it and must end as not supported. The order matters: the engine starts first, the session is
 * saved next, and only then is the model built, because it reads the account on creation.
 */
#include "BuildPaths.h"
#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/NetworkScoreModel.h"
#include "session/AuthSessionStore.h"

#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The engine loads this file and the test reads its expected values from it, so the two cannot
// drift apart.
const QString kScoreSeed = buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json");

// The model wired as the application wires its shared one, over the real engine and the session file.
TEST(NetworkScoreEndToEndTest, FetchesTheSeededScoreAndFindsNoneForAFreshAccount)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", kScoreSeed}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));

    EngineClient client(engine.baseURL());
    NetworkScoreModel model(
        NetworkScoreModel::requestThrough(client), Clock::live(), [] { return loadSessionSnapshot(); },
        NotificationBus::defaultBus());
    model.loadIfNeeded();
    // Loading is set as soon as the fetch starts, so this wait cannot end before the request was
    // made.
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));

    QFile file(kScoreSeed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject seeded = QJsonDocument::fromJson(file.readAll())["accounts"][0]["network_score"].toObject();
    ASSERT_TRUE(model.score().has_value()) << "failed: " << model.failed() << ", unsupported: " << model.unsupported();
    EXPECT_EQ(model.score()->score, seeded["score"].toInteger());
    // An absent optional never equals a value, so a field the reply lacks fails here even where
    // the seed holds 0.
    EXPECT_EQ(model.score()->weekly_delta, seeded["weekly_delta"].toInteger());
    EXPECT_EQ(model.score()->percentile, seeded["percentile"].toDouble());
    EXPECT_EQ(model.score()->cohort_size, seeded["cohort_size"].toInteger());
    EXPECT_EQ(model.score()->min_cohort, seeded["min_cohort"].toInteger());
    EXPECT_TRUE(model.score()->computed_at.endsWith(u'Z')) << model.score()->computed_at.toStdString();
    EXPECT_FALSE(model.failed() || model.unsupported());

    // The user signs out and another account signs in on this Mac: the notification resets the model and
    // it asks for the new one.
    ASSERT_TRUE(AuthSessionStore::standard().clear(loadSessionSnapshot()).has_value());
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "fresh@example.com"));
    // Posted after the new session is saved, because the model reads the session again when it
    // handles the notification.
    NotificationBus::defaultBus().post(QString::fromLatin1(kAuthStateChangedNotification));
    // Loading is already false before the notification is handled, so the generation has to be
    // part of the condition.
    ASSERT_TRUE(waitUntil([&] { return model.accountGeneration() == 1 && !model.loading(); }));
    EXPECT_TRUE(model.unsupported());
    EXPECT_FALSE(model.failed());
    EXPECT_EQ(model.score(), std::nullopt);
}

} // namespace
} // namespace orvane
