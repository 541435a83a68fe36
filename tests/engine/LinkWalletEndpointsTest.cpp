/*
 * Runs EngineClient's wallet-link calls against a fake HTTP server and checks the request sent,
 * the outcome given to the callback and the request id left in the defaults store. Replies have to
 * be arranged before a call, because completionOf returns with the outcome in hand. A queued reply
 * answers one request and goes ahead of a handler set for the same path. The stored id ties the
 * calls together: connect writes it, and a later connect or a signed-in disconnect sends it.
 */
#include "EndpointTest.h"

#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"

#include "QtPrinters.h"
#include "engine/LinkWalletStatus.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

const QByteArray kConnect = "/api/v1/user/link_wallet/connect";
const QByteArray kDisconnect = "/api/v1/user/link_wallet/disconnect";
const QByteArray kStatus = "/api/v1/user/link_wallet/status";

class LinkWalletEndpoints : public PipelineFixture {
protected:
    QString key() const { return EngineClient::kLinkWalletRequestIDPrefix + QString::fromLatin1(kSubject); }
    std::optional<QString> stored() const { return home.defaults()->stringValue(key()); }

    RequestOutcome<QJsonObject> connect()
    {
        return completionOf<RequestOutcome<QJsonObject>>([&](auto done) { client->connectLinkWallet(done); });
    }
    // Call this only after a request to the path has gone out, because last() needs a list that is
    // not empty.
    QJsonObject lastBody(const QByteArray& path) const { return server.requests("POST", path).last().jsonObject(); }
};

// The request id is stored before the attempt goes out, kept on success and rolled back on failure, but
// only while it is still the attempt's own.
TEST_F(LinkWalletEndpoints, RequestIdLifecycle)
{
    signIn();
    const QRegularExpression lowerUuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

    // First attempt: only its own id; a failure removes the key again.
    server.enqueue("POST", kConnect, Reply::json(500, QJsonObject{}));
    EXPECT_FALSE(connect().has_value());
    QJsonObject body = lastBody(kConnect);
    // Comparing the whole key list proves that previous_request_id is left out altogether while no
    // earlier id is stored.
    EXPECT_EQ(body.keys(), QStringList{"request_id"});
    EXPECT_TRUE(lowerUuid.match(body.value("request_id").toString()).hasMatch())
        << body.value("request_id").toString().toStdString();
    EXPECT_FALSE(home.defaults()->contains(key()));

    server.enqueue("POST", kConnect, Reply::json(200, QJsonObject{{"status", "pending"}}));
    EXPECT_EQ(connect(), (QJsonObject{{"status", "pending"}}));
    const QString first = lastBody(kConnect).value("request_id").toString();
    EXPECT_EQ(stored(), first);
    EXPECT_EQ(client->linkWalletRequestID(), first);

    // Second attempt: both ids; its failure puts the first back.
    server.enqueue("POST", kConnect, Reply::json(409, QJsonObject{{"detail", "stale"}}));
    EXPECT_FALSE(connect().has_value());
    body = lastBody(kConnect);
    // This 409 has no stale_request error code, so it counts as an ordinary failure: the last
    // request still names the first id, which a replacement attempt would not do.
    EXPECT_EQ(body.value("previous_request_id").toString(), first);
    EXPECT_NE(body.value("request_id").toString(), first);
    EXPECT_TRUE(lowerUuid.match(body.value("request_id").toString()).hasMatch());
    EXPECT_EQ(stored(), first);

    // An attempt that fails after a newer one stored its id leaves the newer id in place.
    std::optional<QString> older;
    // The handler takes older by reference because its value is known only once the first call has
    // stored its id. That id gets a 503 held back for 200 ms and a different one gets 200 at once,
    // so the failure lands after the newer attempt has succeeded.
    server.setHandler("POST", kConnect, [&older](const FakeHttpServer::Request& request) {
        return request.jsonObject().value("request_id").toString() == older
                   ? Reply::json(503, QJsonObject{}).after(200ms)
                   : Reply::json(200, QJsonObject{});
    });
    // The callback holds its own share of the slot, so a reply arriving after an early return from
    // the test still has somewhere valid to write.
    auto failing = std::make_shared<std::optional<RequestOutcome<QJsonObject>>>();
    client->connectLinkWallet([failing](RequestOutcome<QJsonObject> outcome) { *failing = std::move(outcome); });
    // Relies on connectLinkWallet storing the id before it returns; otherwise older would hold the
    // first id and the handler would not fail this attempt.
    older = stored();
    EXPECT_TRUE(connect().has_value());
    const auto newer = stored();
    EXPECT_NE(newer, older);
    ASSERT_TRUE(waitUntil([&] { return failing->has_value(); }, 15s));
    EXPECT_FALSE(failing->value().has_value());
    EXPECT_EQ(stored(), newer);

    // No session: nothing stored, nothing sent.
    signOut();
    // With the leftover id removed, a key found at the end could only have been written by the
    // signed-out call.
    home.defaults()->remove(key());
    const int sent = server.hits("POST", kConnect);
    EXPECT_TRUE(isChanged(connect()));
    EXPECT_EQ(server.hits("POST", kConnect), sent);
    EXPECT_FALSE(home.defaults()->contains(key()));
}

// An id the service calls stale (its data started over) is dropped and one new attempt, naming none, goes out in its
// place; that attempt's own failure leaves nothing stored.
TEST_F(LinkWalletEndpoints, AStaleRequestIdIsDroppedAndANewAttemptStarts)
{
    signIn();
    const QJsonObject stale{{"error", "stale_request"},
                            {"detail", "previous_request_id is not the last connection attempt."}};
    for (const int retried : {200, 500}) {
        SCOPED_TRACE(retried);
        home.defaults()->setString(key(), QStringLiteral("from-the-old-database"));
        const int before = server.hits("POST", kConnect);
        // Queued replies are used in order: the 409 answers the attempt naming the seeded id, the
        // next one its replacement. The caller sees only the second outcome.
        server.enqueue("POST", kConnect, Reply::json(409, stale));
        server.enqueue("POST", kConnect, Reply::json(retried, QJsonObject{{"status", "pending"}}));
        EXPECT_EQ(connect().has_value(), retried == 200);
        // Exactly two requests also rules out another retry after the 500, and the fatal check
        // guards the index size() - 2 below.
        ASSERT_EQ(server.hits("POST", kConnect), before + 2);
        const auto sent = server.requests("POST", kConnect);
        EXPECT_EQ(sent[sent.size() - 2].jsonObject().value("previous_request_id"), "from-the-old-database");
        const QJsonObject again = sent.last().jsonObject();
        EXPECT_EQ(again.keys(), QStringList{"request_id"});
        // After the 500 the store must be empty, since a rollback to the seeded id would bring
        // back the one just refused.
        EXPECT_EQ(stored(), retried == 200 ? std::optional(again.value("request_id").toString()) : std::nullopt);
    }
}

TEST_F(LinkWalletEndpoints, DisconnectSendsWhatItKnowsAndKeepsTheRequestId)
{
    server.setHandler("POST", kDisconnect,
                      [](const FakeHttpServer::Request&) { return Reply::json(200, QJsonObject{}); });
    signIn();
    EXPECT_TRUE(completionOf<RequestOutcome<QJsonObject>>(
        [&](auto done) { client->disconnectLinkWallet(std::nullopt, done); }));
    // The raw body is compared, so an unknown device or request id must be left out, not sent as
    // null.
    EXPECT_EQ(server.requests("POST", kDisconnect).last().body, "{}");

    home.defaults()->setString(key(), QStringLiteral("r-1"));
    EXPECT_TRUE(
        completionOf<RequestOutcome<QJsonObject>>([&](auto done) { client->disconnectLinkWallet("dev-1", done); }));
    EXPECT_EQ(server.requests("POST", kDisconnect).last().jsonObject(),
              (QJsonObject{{"device_id", "dev-1"}, {"request_id", "r-1"}}));
    // A successful disconnect keeps the id, so the next connect can still name it as
    // previous_request_id.
    EXPECT_EQ(stored(), QStringLiteral("r-1"));

    // Signed out, the stored id of the account is not read: the request still goes out, without it.
    signOut();
    EXPECT_TRUE(
        completionOf<RequestOutcome<QJsonObject>>([&](auto done) { client->disconnectLinkWallet("dev-1", done); }));
    EXPECT_EQ(server.requests("POST", kDisconnect).last().jsonObject(), (QJsonObject{{"device_id", "dev-1"}}));
}

TEST_F(LinkWalletEndpoints, StatusPathsAndReplies)
{
    signIn();
    const QJsonObject reply{{"enabled", true},
                            {"connected", true},
                            {"device_id", "dev-9"},
                            {"unconfirmed_grants", 2},
                            {"requested_device_connected", false},
                            {"extra", "ignored"}};
    server.setHandler("GET", kStatus, [&reply](const FakeHttpServer::Request&) { return Reply::json(200, reply); });
    const auto status = [&](const std::optional<QString>& device) {
        return completionOf<RequestOutcome<LinkWalletStatus>>(
            [&](auto done) { client->fetchLinkWalletStatus(device, done); });
    };
    // No device means no query, while an empty one still sends device_id without a value. In the
    // last row the space, &, = and + become %20, %26, %3D and %2B; a bare & would end the value
    // early.
    const struct {
        std::optional<QString> device;
        QByteArray target;
    } paths[] = {
        {std::nullopt, "/api/v1/user/link_wallet/status"},
        {QString(), "/api/v1/user/link_wallet/status?device_id="},
        {QStringLiteral("my mac & co=1+2"), "/api/v1/user/link_wallet/status?device_id=my%20mac%20%26%20co%3D1%2B2"},
    };
    for (const auto& row : paths) {
        SCOPED_TRACE(row.target.toStdString());
        const auto outcome = status(row.device);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(server.requests().last().target, row.target);
    }
    EXPECT_EQ(status(std::nullopt), (LinkWalletStatus{true, true, QStringLiteral("dev-9"), 2, false}));

    // An absent or null device id decodes as none; a missing count does not decode.
    for (const QJsonValue& device : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)}) {
        QJsonObject noDevice = reply;
        noDevice.remove("device_id");
        if (!device.isUndefined())
            noDevice.insert("device_id", device);
        // The queued reply must win over the handler, whose answer would decode to dev-9.
        server.enqueue("GET", kStatus, Reply::json(200, noDevice));
        EXPECT_EQ(status(std::nullopt).value().device_id, std::nullopt);
    }
    QJsonObject noCount = reply;
    noCount.remove("unconfirmed_grants");
    server.enqueue("GET", kStatus, Reply::json(200, noCount));
    EXPECT_EQ(apiErrorOf(status(std::nullopt)), kRedactedReply);
}

// The outcome holds either a bool or an error, so a server's answer of false is a success carrying
// false, not a failure.
TEST_F(LinkWalletEndpoints, RevocationConfirmationHandsOnTheServersAnswer)
{
    signIn();
    const QByteArray path = "/api/v1/user/link_wallet/confirm_revocation";
    const auto confirm = [&] {
        return completionOf<RequestOutcome<bool>>(
            [&](auto done) { client->confirmLinkWalletRevocation("dev-1", done); });
    };
    server.enqueue("POST", path, Reply::json(200, QJsonObject{{"confirmed", true}}));
    EXPECT_EQ(confirm(), true);
    EXPECT_EQ(server.requests("POST", path).last().jsonObject(), (QJsonObject{{"device_id", "dev-1"}}));
    server.enqueue("POST", path, Reply::json(200, QJsonObject{{"confirmed", false}}));
    EXPECT_EQ(confirm(), false);
    // Text is not coerced to a bool: a 200 reply with "yes" ends in the same error as a status
    // reply without its count.
    server.enqueue("POST", path, Reply::json(200, QJsonObject{{"confirmed", "yes"}}));
    EXPECT_EQ(apiErrorOf(confirm()), kRedactedReply);
    server.enqueue("POST", path, Reply::json(404, QJsonObject{{"detail", "gone"}}));
    EXPECT_EQ(apiErrorOf(confirm()), EngineAPIError::notFound("gone", std::nullopt));
}

} // namespace
} // namespace orvane
