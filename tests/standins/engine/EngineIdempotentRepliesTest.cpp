/*
 * Tests that a POST repeated with the same "Idempotency-Key" gets the stored reply and does not
 * act twice. Starting a commerce run serves as the action, because each real start yields a new
 * run id that the tests can compare. SetUp() makes the intent those runs need, postWithKey() sends
 * the chosen key, and runOf() takes the id from the reply. The tests cover a changed body, other
 * keys, no key, the time a key is kept, and separate accounts.
 */
#include "SeededEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

using namespace std::chrono_literals;

const QString kRuns = QStringLiteral("/api/v1/commerce/runs");

// The engine in-process with the demo seed; POSTs with an "Idempotency-Key" of the test's choosing.
class EngineIdempotentRepliesTest : public engine::test::SeededEngine {
protected:
    QString intentID;

    void SetUp() override
    {
        // The base must have the service running and seeded before the intent can be posted. A
        // failed ASSERT in here keeps the test body from running, so no test starts with an empty
        // intentID.
        SeededEngine::SetUp();
        const EngineReply intent = post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/buy-demo-001"));
        ASSERT_EQ(intent.status, 200);
        intentID = intent.json().value("intent").toObject().value("id").toString();
        ASSERT_FALSE(intentID.isEmpty());
    }

    EngineReply postWithKey(const QString& path, const QJsonObject& body, const QByteArray& key,
                            const QString& access = {})
    {
        EngineRequest r;
        r.method = "POST";
        r.path = path;
        r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // An empty `access` means the fixture's own account; a test passes another token to act as
        // someone else.
        r.headers.insert("authorization", "Bearer " + (access.isEmpty() ? m_access : access).toLatin1());
        if (!key.isEmpty())
            r.headers.insert("idempotency-key", key);
        return m_service->handle(r);
    }

    // Two calls with the same `completion` give the same bytes, which a replay needs; changing
    // just that value makes a different body for the same key.
    QJsonObject runBody(const QString& completion = QStringLiteral("link")) const
    {
        return {{"intent_id", intentID},          {"use_saved_address", false},      {"prefer_shop_pay", false},
                {"discount_codes", QJsonArray{}}, {"completion_intent", completion}, {"executor_available", false}};
    }

    static QString runOf(const EngineReply& reply)
    {
        // A reply without a run, such as a refusal, gives an empty string here.
        return reply.json().value("run").toObject().value("id").toString();
    }
};

TEST_F(EngineIdempotentRepliesTest, ARepeatedKeyGetsTheFirstReplyWithoutActingAgain)
{
    const EngineReply first = postWithKey(kRuns, runBody(), "key-1");
    ASSERT_EQ(first.status, 200);
    const EngineReply again = postWithKey(kRuns, runBody(), "key-1");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(runOf(again), runOf(first)) << "no second run";
    // The body is the same as the first time, so this header is what tells a client that the reply
    // was replayed.
    EXPECT_EQ(again.header("Idempotent-Replayed"), "true");

    struct Row {
        const char* name;
        QJsonObject body;
        QByteArray key;
        int status;
        bool newRun;
    };
    const Row rows[] = {
        {"the same key with another body is refused", runBody(QStringLiteral("complete")), "key-1", 422, false},
        {"another key acts", runBody(), "key-2", 200, true},
        {"no key acts every time", runBody(), "", 200, true},
        {"no key acts every time, again", runBody(), "", 200, true},
    };
    // Holds each run id seen so far, so a new run must differ from all earlier ones and not just
    // from the first.
    QSet<QString> runs{runOf(first)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EngineReply reply = postWithKey(kRuns, row.body, row.key);
        EXPECT_EQ(reply.status, row.status);
        if (row.status == 422) {
            EXPECT_EQ(reply.json().value("error").toString(), "idempotency_key_reused");
        }
        if (row.newRun) {
            EXPECT_FALSE(runs.contains(runOf(reply)));
            runs.insert(runOf(reply));
        }
    }

    // A key is kept for a day (the access token does not last that long: a new one each time).
    const auto signInAgain = [this] {
        // The two stars unwrap the lookup result and then the optional user inside it.
        auto tokens = m_service->startSession(**m_service->store().userByEmail(engine::test::kDemoEmail));
        ASSERT_TRUE(tokens.has_value());
        m_access = tokens->accessToken;
    };
    // The key is still held at 86,399 seconds and free at 86,400. The replay in between does not
    // renew it, or the request one second later would be replayed too.
    m_clock->advance(std::chrono::hours(24) - 1s);
    signInAgain();
    EXPECT_EQ(runOf(postWithKey(kRuns, runBody(), "key-1")), runOf(first));
    m_clock->advance(1s);
    signInAgain();
    const EngineReply later = postWithKey(kRuns, runBody(), "key-1");
    EXPECT_EQ(later.status, 200);
    EXPECT_NE(runOf(later), runOf(first)) << "a day later the key is free again";
}

TEST_F(EngineIdempotentRepliesTest, KeysArePerAccountAndOnlyForSignedInPosts)
{
    auto other = m_service->store().createUser(QStringLiteral("other@nembry.test"), m_clock->now().toSecsSinceEpoch());
    ASSERT_TRUE(other.has_value());
    auto tokens = m_service->startSession(*other);
    ASSERT_TRUE(tokens.has_value());

    // The other account has no such intent: the same key there runs its own route and gets its own answer.
    ASSERT_EQ(postWithKey(kRuns, runBody(), "shared-key").status, 200);
    // Had the key been shared between accounts, this would have replayed the 200 just given to the
    // demo account.
    EXPECT_EQ(postWithKey(kRuns, runBody(), "shared-key", tokens->accessToken).status, 404);

    // The body is one that starts a run elsewhere in this test, so the 400 is for the
    // 256-character key alone.
    const EngineReply tooLong = postWithKey(kRuns, runBody(), QByteArray(256, 'k'));
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(tooLong.json().value("error").toString(), "invalid_idempotency_key");
}

} // namespace
