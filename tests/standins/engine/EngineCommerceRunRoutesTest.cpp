#include "BuildPaths.h"
#include "EngineService.h"
#include "EngineStore.h"
#include "EngineTestKit.h"
#include "Seed.h"

#include "commerce/CommerceIntent.h"

#include "FakeClock.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

const QString kDemoEmail = QStringLiteral("demo@nembry.test");

// The engine in-process with the demo seed and a signed-in demo account.
class EngineCommerceRunRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        open();
        seed();
        auto user = m_service->store().userByEmail(kDemoEmail);
        ASSERT_TRUE(user.has_value() && user->has_value());
        auto tokens = m_service->startSession(**user);
        ASSERT_TRUE(tokens.has_value());
        m_access = tokens->accessToken;
    }

    QString dbPath() const { return m_dir.filePath(QStringLiteral("engine.sqlite")); }

    void open()
    {
        m_service.reset();
        auto store = EngineStore::open(dbPath());
        ASSERT_TRUE(store.has_value()) << store.error().message.toStdString();
        EngineConfig config;
        config.dataDir = m_dir.path();
        config.anonKey = QStringLiteral("anon");
        m_service = std::make_unique<EngineService>(config, std::move(*store), m_clock);
    }

    void seed()
    {
        auto loaded = loadSeed(m_service->store(), QStringLiteral(ORVANE_SOURCE_DIR "/standins/engine/seed/demo.json"),
                               m_clock->now().toSecsSinceEpoch());
        ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();
    }

    EngineReply post(const QString& path, const QJsonObject& body = {}, bool signedIn = true)
    {
        EngineRequest r;
        r.method = "POST";
        r.path = path;
        r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        if (signedIn)
            r.headers.insert("authorization", "Bearer " + m_access.toLatin1());
        return m_service->handle(r);
    }

    QString intentOf(const QString& suggestionId)
    {
        const EngineReply reply = post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/") + suggestionId);
        EXPECT_EQ(reply.status, 200);
        const auto decoded = CommerceIntentResponse::decode(reply.json());
        EXPECT_TRUE(decoded.has_value()) << "the app reads it";
        return decoded ? decoded->intent.id : QString();
    }

    QTemporaryDir m_dir;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::unique_ptr<EngineService> m_service;
    QString m_access;
};

TEST_F(EngineCommerceRunRoutesTest, ASuggestionMakesOneIntentForTheSignedInAccountOnly)
{
    const QString intent = intentOf(QStringLiteral("buy-demo-001"));
    EXPECT_FALSE(intent.isEmpty());
    EXPECT_EQ(intentOf(QStringLiteral("buy-demo-001")), intent);
    EXPECT_NE(intentOf(QStringLiteral("buy-demo-002")), intent);
    EXPECT_EQ(post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/no%2Fsuch")).status, 404);
    for (const QString& path : {QStringLiteral("/api/v1/commerce/intents/from-suggestion/buy-demo-001"),
                                QStringLiteral("/api/v1/commerce/runs"), QStringLiteral("/devices/push/ready-to-pay")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(post(path, {}, false).status, 401);
    }
}

// A database of the schema before the commerce records opens, gains them and keeps its accounts and sessions.
TEST_F(EngineCommerceRunRoutesTest, AnOlderDatabaseGainsTheCommerceTablesOnOpen)
{
    const QString userId = m_service->store().userByEmail(kDemoEmail)->value().id;
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("commerce_records")));

    open();
    auto user = m_service->store().userByEmail(kDemoEmail);
    ASSERT_TRUE(user.has_value() && user->has_value());
    EXPECT_EQ((*user)->id, userId);
    // The session still signs requests in; the new table starts empty.
    EXPECT_EQ(post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/buy-demo-001")).status, 404);
    seed();
    EXPECT_FALSE(intentOf(QStringLiteral("buy-demo-001")).isEmpty());
}

} // namespace
