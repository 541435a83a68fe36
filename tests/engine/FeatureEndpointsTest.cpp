/*
 * Checks how the client lists pending features, applies one and reports its completion, using a
 * fake HTTP server for the replies. The fixture turns each callback call into one that returns its
 * value, and can swap the session for one with a chosen subject. The tests set up a reply, make
 * the call, and then look at the last recorded request or at the log. Headers, bodies and failures
 * are each covered by a test of their own.
 */
#include "EndpointTest.h"
#include "session/HookedClientFixture.h"

#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/strict/Strict.h"

#include "QtPrinters.h"
#include "engine/PendingFeature.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

const QByteArray kPending = "/api/v1/user/pending_features";
const QByteArray kApply = "/api/v1/user/apply_feature";
const QByteArray kMark = "/api/v1/user/mark_feature_complete";
const QByteArray kDeviceKeys = "/api/v1/commerce/device-keys";
const QByteArray kHeader = "X-Orvane-Link-Wallet-Request";
// A complete and valid list entry. Tests copy it and change one field to get a badly typed entry
// or a second feature.
const QJsonObject kFeature{{"feature_key", "contacts_sync_v1"},
                           {"description", "Sync contacts"},
                           {"requires_local_access", true},
                           {"estimated_duration_sec", 30},
                           {"status", "pending"}};

class FeatureEndpoints : public HookedClientFixture {
public:
    // The key is a prefix followed by the token's subject, which is why a token without a subject
    // leads to no stored id.
    QString requestIDKey() const { return EngineClient::kLinkWalletRequestIDPrefix + QString::fromLatin1(kSubject); }

    // The client reads a session whose token's "sub" claim is `subject` (none when undefined).
    void readSubject(const QJsonValue& subject)
    {
        JwtBuilder jwt;
        // The token expires an hour ahead, so expiry plays no part in what the tests see.
        jwt.exp(QDateTime::currentSecsSinceEpoch() + 3600);
        if (subject.isUndefined())
            jwt.without(QStringLiteral("sub"));
        else
            jwt.claim(QStringLiteral("sub"), subject);
        sessionOverride = AuthSessionSnapshot{jwt.token(), "refresh-x", strict::newUuidString(),
                                              strict::newUuidString()};
    }

    // Public so the tables below can call them.
    QList<PendingFeature> fetch()
    {
        return completionOf<QList<PendingFeature>>([&](auto done) { client->fetchPendingFeatures(done); });
    }
    std::optional<ApplyFeatureResponse> apply(const QString& key)
    {
        return completionOf<std::optional<ApplyFeatureResponse>>([&](auto done) { client->applyFeature(key, done); });
    }
    bool mark(const std::optional<QString>& status, const std::optional<QString>& lease,
              const QMap<QString, QString>& summary, const std::optional<QString>& error)
    {
        // The feature key and success false are fixed here, and the expected bodies in the tests
        // repeat them.
        return completionOf<bool>([&](auto done) {
            client->markFeatureComplete("contacts_sync_v1", false, status, lease, summary, error, done);
        });
    }
};

// The Link wallet request id goes on every list read while one is stored, and on an apply only of the Link feature.
TEST_F(FeatureEndpoints, TheLinkWalletHeaderRule)
{
    server.setHandler("GET", kPending, [](const FakeHttpServer::Request&) {
        return Reply::json(200, QJsonObject{{"features", QJsonArray{kFeature}}});
    });
    // Echoes the requested key, because an apply reply without feature_key counts as a failure and
    // apply would return none.
    server.setHandler("POST", kApply, [](const FakeHttpServer::Request& r) {
        return Reply::json(200,
                           QJsonObject{{"feature_key", r.jsonObject().value("feature_key")}, {"status", "completed"}});
    });
    home.defaults()->setString(requestIDKey(), QStringLiteral("req-7"));
    // Read twice to show that sending the id does not use it up.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fetch().size(), 1);
        EXPECT_EQ(server.requests("GET", kPending).last().header(kHeader), "req-7");
    }
    // The feature key is matched exactly: a capital C at the start or a space at the end is enough
    // to lose the header. An empty value here stands for a request without it.
    const struct {
        const char* key;
        QByteArray header;
    } applies[] = {
        {"commerce_link_wallet_connect_v1", "req-7"},
        {"commerce_executor_device_key_v1", ""},
        {"Commerce_link_wallet_connect_v1", ""},
        {"commerce_link_wallet_connect_v1 ", ""},
    };
    for (const auto& row : applies) {
        SCOPED_TRACE(row.key);
        ASSERT_TRUE(apply(QString::fromLatin1(row.key)).has_value());
        const auto sent = server.requests("POST", kApply).last();
        EXPECT_EQ(sent.header(kHeader), row.header);
        // The key goes out just as given, including the trailing space in the last row.
        EXPECT_EQ(sent.jsonObject(), (QJsonObject{{"feature_key", row.key}}));
    }

    // Without a session, a subject or a stored id the requests still go out, without the header.
    const struct {
        // The rows build on each other. The first removes the stored id, the second puts it back
        // so that only the subject is missing, and the third takes the session away while the id
        // stays stored.
        const char* name;
        std::function<void()> arrange;
    } without[] = {
        {"no stored id", [&] { home.defaults()->remove(requestIDKey()); }},
        {"no subject claim",
         [&] {
             home.defaults()->setString(requestIDKey(), "req-7");
             readSubject(QJsonValue::Undefined);
         }},
        {"no session", [&] { sessionOverride = std::optional<AuthSessionSnapshot>(); }},
    };
    for (const auto& row : without) {
        SCOPED_TRACE(row.name);
        row.arrange();
        // The counts are taken before the calls so that the requests read with last() below are
        // sure to belong to this row.
        const int fetches = server.hits("GET", kPending);
        const int applied = server.hits("POST", kApply);
        fetch();
        apply(EngineClient::kLinkWalletConnectFeature);
        ASSERT_EQ(server.hits("GET", kPending), fetches + 1);
        ASSERT_EQ(server.hits("POST", kApply), applied + 1);
        EXPECT_TRUE(server.requests("GET", kPending).last().header(kHeader).isEmpty());
        EXPECT_TRUE(server.requests("POST", kApply).last().header(kHeader).isEmpty());
    }
}

TEST_F(FeatureEndpoints, CompletionReportsSendOptionalKeysOnlyWhenGiven)
{
    server.setHandler("POST", kMark, [](const FakeHttpServer::Request&) { return Reply::json(200, QJsonObject{}); });
    // Status, lease and error are left out of the body when absent, but an empty summary is still
    // sent as an empty object.
    EXPECT_TRUE(mark(std::nullopt, std::nullopt, {}, std::nullopt));
    EXPECT_EQ(server.requests("POST", kMark).last().jsonObject(),
              (QJsonObject{{"feature_key", "contacts_sync_v1"}, {"success", false}, {"summary", QJsonObject{}}}));
    // An empty value inside the summary is kept: note arrives as an empty string and is not
    // dropped.
    EXPECT_TRUE(mark("blocked", "L4", {{"rows", "3"}, {"note", ""}}, "no_access"));
    EXPECT_EQ(server.requests("POST", kMark).last().jsonObject(),
              (QJsonObject{{"feature_key", "contacts_sync_v1"},
                           {"success", false},
                           {"summary", QJsonObject{{"rows", "3"}, {"note", ""}}},
                           {"status", "blocked"},
                           {"lease_id", "L4"},
                           {"error", "no_access"}}));
}

// Each failure is logged with its line and becomes the neutral value; the caller never sees the error.
TEST_F(FeatureEndpoints, FailuresBecomeNeutralValuesAfterTheirLogLine)
{
    // Puts a string where the entry needs a boolean. In the table this entry follows a valid one,
    // and the whole list still comes back empty, so one bad entry rejects the good ones too.
    QJsonObject wrongTyped = kFeature;
    wrongTyped.insert("requires_local_access", "yes");
    const struct {
        const char* name;
        QByteArray method, path;
        Reply reply;
        // Makes the call and tells whether it gave the neutral value: an empty list, no response,
        // or false. It takes the fixture as an argument, so the lambdas need no capture.
        std::function<bool(FeatureEndpoints&)> neutral;
        const char* line;
    } rows[] = {
        {"list fails", "GET", kPending, Reply::json(503, QJsonObject{{"detail", "down"}}),
         [](FeatureEndpoints& t) { return t.fetch().isEmpty(); }, "pending_features error: "},
        {"list entry of a wrong type", "GET", kPending,
         Reply::json(200, QJsonObject{{"features", QJsonArray{kFeature, wrongTyped}}}),
         [](FeatureEndpoints& t) { return t.fetch().isEmpty(); }, "pending_features error: "},
        {"apply fails", "POST", kApply, Reply::json(422, QJsonObject{{"detail", "nope"}}),
         [](FeatureEndpoints& t) { return !t.apply("contacts_sync_v1").has_value(); },
         "apply_feature(contacts_sync_v1) error: "},
        {"apply reply without feature_key", "POST", kApply, Reply::json(200, QJsonObject{{"status", "completed"}}),
         [](FeatureEndpoints& t) { return !t.apply("contacts_sync_v1").has_value(); },
         "apply_feature(contacts_sync_v1) error: "},
        {"report fails", "POST", kMark, Reply::json(409, QJsonObject{{"detail", "closed"}}),
         [](FeatureEndpoints& t) { return !t.mark("completed", "L1", {}, std::nullopt); },
         "mark_feature_complete(contacts_sync_v1) error: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, since several rows share a prefix and the count below must cover
        // this call alone.
        log.clear();
        server.enqueue(row.method, row.path, row.reply);
        EXPECT_TRUE(row.neutral(*this));
        // The filter finds the text anywhere in a message, so a separate check below makes sure
        // that the line starts with it.
        const QStringList lines = log.messages().filter(QString::fromLatin1(row.line));
        ASSERT_EQ(lines.size(), 1) << log.messages().join("\n").toStdString();
        EXPECT_TRUE(lines.first().startsWith(QString::fromLatin1(row.line)));
        // A line longer than its prefix shows that some description follows, without fixing the
        // wording.
        EXPECT_GT(lines.first().size(), qsizetype(std::strlen(row.line))) << "ends with the error's description";
    }
    // A good list arrives whole, in order.
    QJsonObject second = kFeature;
    second.insert("feature_key", "gmail_sync_v1");
    server.enqueue("GET", kPending, Reply::json(200, QJsonObject{{"features", QJsonArray{kFeature, second}}}));
    const auto features = fetch();
    // Stops the test on a short list before the second entry is read by index.
    ASSERT_EQ(features.size(), 2);
    EXPECT_EQ(features[1].feature_key, "gmail_sync_v1");
}

} // namespace
} // namespace orvane
