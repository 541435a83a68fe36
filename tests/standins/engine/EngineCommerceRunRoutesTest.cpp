#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "commerce/CommerceIntent.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

using engine::test::kDemoEmail;

// The engine in-process with the demo seed and a signed-in demo account.
class EngineCommerceRunRoutesTest : public engine::test::SeededEngine {
protected:
    EngineReply post(const QString& path, const QJsonObject& body = {}, bool signedIn = true)
    {
        return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), signedIn);
    }

    QString intentOf(const QString& suggestionId)
    {
        const EngineReply reply = post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/") + suggestionId);
        EXPECT_EQ(reply.status, 200);
        const auto decoded = CommerceIntentResponse::decode(reply.json());
        EXPECT_TRUE(decoded.has_value()) << "the app reads it";
        return decoded ? decoded->intent.id : QString();
    }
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
