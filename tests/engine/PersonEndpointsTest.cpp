/*
 * Checks the client's calls for phones, e-mail removal, merges, name suggestions, consent, the
 * contact card and connections to other accounts against a fake HTTP server. A test queues a reply
 * for a method and path, makes the call, waits for its completion, and compares the outcome and
 * often the JSON body the server received. Several tests use tables, so one call meets many
 * replies. Requests and log lines pile up during a test, so checks look at the last request or at
 * what was added since a saved count.
 */
#include "EndpointTest.h"

#include "engine/EngineClient.h"

#include "QtPrinters.h"
#include "engine/CrossTenantConnection.h"
#include "engine/TextConsentStatus.h"
#include "graph/NameSuggestion.h"
#include "graph/PendingMerge.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

using Removal = std::pair<bool, std::optional<QString>>;

class PersonEndpoints : public PipelineFixture {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because signIn() belongs to the fixture it prepares.
        PipelineFixture::SetUp();
        signIn();
    }

    // completionOf collects a single value, but a removal completes with two arguments. The inner
    // lambda packs them into a pair, so a test can compare the flag and the message in one step.
    Removal removal(const std::function<void(EngineClient::RemovalCompletion)>& start)
    {
        return completionOf<Removal>([&](auto done) {
            start([done](bool removed, std::optional<QString> message) { done({removed, message}); });
        });
    }
};

TEST_F(PersonEndpoints, PhoneStartAndConfirmHandOnlyAnAcceptedPhone)
{
    // Only the first reply has both a JSON true and a phone given as text. The other four each
    // break one of those conditions: the phone is missing, the flag is the text "true", the flag
    // is false, or the phone is a number.
    const struct {
        const char* name;
        Reply reply;
        std::optional<QString> phone; // none: invalidResponse("<redacted>")
    } rows[] = {
        {"good", Reply::json(200, QJsonObject{{"ok", true}, {"phone", "+14155550123"}}), QString("+14155550123")},
        {"no phone", Reply::json(200, QJsonObject{{"ok", true}}), std::nullopt},
        {"flag as text", Reply::json(200, QJsonObject{{"ok", "true"}, {"phone", "+14155550123"}}), std::nullopt},
        {"flag false", Reply::json(200, QJsonObject{{"ok", false}, {"phone", "+14155550123"}}), std::nullopt},
        {"phone not text", Reply::json(200, QJsonObject{{"ok", true}, {"phone", qint64(14155550123)}}), std::nullopt},
    };
    // The two calls differ in path, request body and the name of the flag they read from the
    // reply. The phone goes out with its spaces as typed, while the expected result is
    // "+14155550123", so the caller gets the phone from the reply and not its own input.
    const struct {
        const char* key;
        QByteArray path;
        std::function<void(EngineClient&, EngineClient::PhoneCompletion)> start;
        QJsonObject body;
    } operations[] = {
        {"sent",
         "/api/v1/messaging/phone/start",
         [](EngineClient& c, auto done) { c.startPhoneMessaging("+1 415 555 0123", done); },
         {{"phone", "+1 415 555 0123"}, {"consent", "sms-code-2026-10-29b"}}},
        {"verified",
         "/api/v1/messaging/phone/confirm",
         [](EngineClient& c, auto done) { c.confirmPhoneMessaging("+1 415 555 0123", "123456", done); },
         {{"phone", "+1 415 555 0123"}, {"code", "123456"}}},
    };
    for (const auto& op : operations) {
        for (auto row : rows) {
            SCOPED_TRACE(std::string(op.key) + ", " + row.name);
            // The table is written for a key named "ok"; each operation reads its own.
            QJsonObject body = QJsonDocument::fromJson(row.reply.body).object();
            // take() removes the flag and hands back its value, so {"ok": true, "phone": ...}
            // becomes {"sent": true, "phone": ...} for the start call. The value keeps its JSON
            // type, which the "flag as text" row depends on.
            if (body.contains("ok"))
                body.insert(op.key, body.take("ok"));
            server.enqueue("POST", op.path, Reply::json(200, body));
            const auto outcome = completionOf<RequestOutcome<QString>>([&](auto done) { op.start(*client, done); });
            if (row.phone)
                EXPECT_EQ(outcome, RequestOutcome<QString>(*row.phone));
            else
                EXPECT_EQ(apiErrorOf(outcome), kRedactedReply);
            EXPECT_EQ(server.requests("POST", op.path).last().jsonObject(), op.body);
        }
        SCOPED_TRACE(op.key);
        // A refusal by status must keep its own kind and not be reported as an unreadable reply.
        server.enqueue("POST", op.path, Reply::json(429, QJsonObject{}));
        const auto refused = completionOf<RequestOutcome<QString>>([&](auto done) { op.start(*client, done); });
        ASSERT_TRUE(apiErrorOf(refused).has_value());
        EXPECT_EQ(apiErrorOf(refused)->kind, EngineAPIError::Kind::rateLimited);

        // Sent once: a code must not be texted or spent twice.
        setShortTimeout(RequestTimeout::s10, 200ms);
        server.enqueue("POST", op.path, Reply::stalled());
        // The path has already been hit by the table rows, so the check compares with this count.
        // Exactly one more hit means that the timeout caused no second attempt.
        const int before = server.hits("POST", op.path);
        const auto late = completionOf<RequestOutcome<QString>>([&](auto done) { op.start(*client, done); });
        EXPECT_EQ(apiErrorOf(late)->kind, EngineAPIError::Kind::timeout);
        EXPECT_EQ(server.hits("POST", op.path), before + 1);
        // The normal timeout is put back before the next operation goes through its own table, and
        // the stalled connection is dropped.
        setShortTimeout(RequestTimeout::s10, 10s);
        server.closeAllConnections();
    }
}

TEST_F(PersonEndpoints, RemovalReplies)
{
    const QByteArray unlink = "/api/v1/messaging/phone/unlink";
    const QByteArray removeEmail = "/api/v1/user/remove_email";
    // These wrappers reach client through the fixture when they are called, so they use the
    // replacement client made further down although they are defined before it.
    const auto unlinkPhone = [&] {
        return removal([&](auto done) { client->unlinkPhoneMessaging("+14155550123", done); });
    };
    const auto removeAddress = [&] { return removal([&](auto done) { client->removeEmail("old@x.test", done); }); };
    // Unlinking succeeds only on a JSON true under "removed"; false, the text "true" and a missing
    // field all give false without a message. An e-mail removal that is not confirmed does carry a
    // message: "detail" if it is text, else "error", else a fixed sentence. So {"detail": 3,
    // "error": "no"} gives "no", because the number is passed over. The two rows with an error
    // status show that each call words its failures in its own way.
    const struct {
        const char* name;
        QByteArray path;
        std::function<Removal()> call;
        Reply reply;
        Removal expected;
    } rows[] = {
        {"unlinked", unlink, unlinkPhone, Reply::json(200, QJsonObject{{"removed", true}}), {true, std::nullopt}},
        {"not unlinked", unlink, unlinkPhone, Reply::json(200, QJsonObject{{"removed", false}}), {false, std::nullopt}},
        {"removed as text",
         unlink,
         unlinkPhone,
         Reply::json(200, QJsonObject{{"removed", "true"}}),
         {false, std::nullopt}},
        {"removed missing", unlink, unlinkPhone, Reply::json(200, QJsonObject{}), {false, std::nullopt}},
        {"unlink fails",
         unlink,
         unlinkPhone,
         Reply::json(404, QJsonObject{{"detail", "x"}}),
         {false, QString("message for 3")}},
        {"e-mail removed",
         removeEmail,
         removeAddress,
         Reply::json(200, QJsonObject{{"status", "removed"}}),
         {true, std::nullopt}},
        {"error text",
         removeEmail,
         removeAddress,
         Reply::json(200, QJsonObject{{"status", "ok"}, {"error", "not found"}}),
         {false, QString("not found")}},
        {"detail first",
         removeEmail,
         removeAddress,
         Reply::json(200, QJsonObject{{"detail", "primary"}, {"error", "no"}}),
         {false, QString("primary")}},
        {"detail not text",
         removeEmail,
         removeAddress,
         Reply::json(200, QJsonObject{{"detail", 3}, {"error", "no"}}),
         {false, QString("no")}},
        {"nothing readable",
         removeEmail,
         removeAddress,
         Reply::json(200, QJsonObject{}),
         {false, QString("Unexpected response")}},
        {"e-mail removal fails",
         removeEmail,
         removeAddress,
         Reply::json(422, QJsonObject{{"detail", "Bad address."}}),
         {false, QString("Validation error: Bad address.")}},
    };
    // The mobile-verification sentences are another part's; here a stand-in tells them apart.
    EngineClientEnvironment env = EngineClientEnvironment::live();
    // All hooks are cleared and one is set again, so no live hook can shape the messages compared
    // here.
    env.hooks = {};
    env.hooks.mobileVerificationMessage = [](const RequestError& error) {
        // get_if gives null when the error is of another type, and the message then ends in -1.
        // The expected "message for 3" therefore shows that the 404 arrived as an EngineAPIError
        // whose kind has the value 3; renumbering that enum would change the row.
        const auto* e = std::get_if<EngineAPIError>(&error);
        return QStringLiteral("message for %1").arg(e ? int(e->kind) : -1);
    };
    // The environment is passed in at construction, so the fixture's client has to be replaced for
    // the hook to take effect.
    client = std::make_unique<EngineClient>(server.baseURL(), false, true, env);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue("POST", row.path, row.reply);
        EXPECT_EQ(row.call(), row.expected);
    }
    // Each path gets the same body from every row, so looking at the last request is enough.
    EXPECT_EQ(server.requests("POST", unlink).last().jsonObject(), (QJsonObject{{"phone", "+14155550123"}}));
    EXPECT_EQ(server.requests("POST", removeEmail).last().jsonObject(), (QJsonObject{{"email", "old@x.test"}}));
}

TEST_F(PersonEndpoints, MergeAndSuggestionDecisions)
{
    // For this list a 404 means that there is nothing to suggest and becomes a successful empty
    // list. The 500 queued next must stay an error, so a server failure is not mistaken for an
    // empty list.
    server.enqueue("GET", "/api/v1/persons/name-suggestions", Reply::json(404, QJsonObject{{"detail", "none"}}));
    EXPECT_EQ(completionOf<RequestOutcome<QList<NameSuggestion>>>([&](auto d) { client->fetchNameSuggestions(d); }),
              RequestOutcome<QList<NameSuggestion>>(QList<NameSuggestion>()));
    server.enqueue("GET", "/api/v1/persons/name-suggestions", Reply::json(500, QJsonObject{}));
    EXPECT_EQ(apiErrorOf(completionOf<RequestOutcome<QList<NameSuggestion>>>([&](auto d) {
                  client->fetchNameSuggestions(d);
              }))->kind,
              EngineAPIError::Kind::serverError);
    const QJsonObject suggestion{{"id", "ns-1"}, {"person_id", "per-1"}, {"shown_as", "+1 415"}, {"name", "Grace"}};
    server.enqueue("GET", "/api/v1/persons/name-suggestions",
                   Reply::json(200, QJsonObject{{"name_suggestions", QJsonArray{suggestion}}}));
    const auto listed = completionOf<RequestOutcome<QList<NameSuggestion>>>(
        [&](auto d) { client->fetchNameSuggestions(d); });
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->size(), 1);

    server.enqueue("POST", "/api/v1/persons/merge", Reply::json(200, QJsonObject{}));
    // The result says whether the request went through, not what was decided: declining with false
    // still completes with true, while accepting completes with false when the server answers 404.
    EXPECT_TRUE(completionOf<bool>([&](auto d) { client->acceptMerge("m-1", false, d); }));
    EXPECT_EQ(server.requests("POST", "/api/v1/persons/merge").last().jsonObject(),
              (QJsonObject{{"merge_id", "m-1"}, {"accept", false}}));
    server.enqueue("POST", "/api/v1/persons/merge", Reply::json(404, QJsonObject{}));
    EXPECT_FALSE(completionOf<bool>([&](auto d) { client->acceptMerge("m-1", true, d); }));
    // The suggestion's id travels in the path and the body holds only the decision, whereas a
    // merge sends its id in the body.
    server.enqueue("POST", "/api/v1/persons/name-suggestions/ns-1", Reply::json(200, QJsonObject{}));
    EXPECT_TRUE(completionOf<bool>([&](auto d) { client->acceptNameSuggestion("ns-1", true, d); }));
    EXPECT_EQ(server.requests("POST", "/api/v1/persons/name-suggestions/ns-1").last().jsonObject(),
              (QJsonObject{{"accept", true}}));
}

TEST_F(PersonEndpoints, ConsentCardAndConnectionsWithTheirLogLines)
{
    const QByteArray consent = "/api/v1/text_consent/suggestions";
    const QJsonObject status{
        {"offered", true}, {"consented", true}, {"texted_line", false}, {"opted_out", false}, {"active", true}};
    // The test passes only the choice and the source. The version in the expected body is added by
    // the client, so a new consent text means changing this check too.
    server.enqueue("POST", consent, Reply::json(200, status));
    const auto given = completionOf<RequestOutcome<TextConsentStatus>>(
        [&](auto d) { client->textConsent(true, "settings", d); });
    ASSERT_TRUE(given.has_value());
    EXPECT_TRUE(given->active);
    EXPECT_EQ(server.requests("POST", consent).last().jsonObject(),
              (QJsonObject{{"version", "text-suggestions-2026-10-29"}, {"source", "settings"}}));

    const QByteArray remove = "/api/v1/cross_tenant/remove_connection";
    // An empty reason must be treated like none: the field is left out of the body, not sent as an
    // empty string.
    const struct {
        const char* name;
        std::optional<QString> reason;
        QJsonObject body;
    } reasons[] = {
        {"no reason", std::nullopt, {{"peer_user_id", "u-2"}}},
        {"empty reason", QString(""), {{"peer_user_id", "u-2"}}},
        {"a reason", QString("spam"), {{"peer_user_id", "u-2"}, {"reason", "spam"}}},
    };
    for (const auto& row : reasons) {
        SCOPED_TRACE(row.name);
        server.enqueue("POST", remove, Reply::json(200, QJsonObject{}));
        EXPECT_TRUE(completionOf<bool>([&](auto d) { client->removeCrossTenantConnection("u-2", row.reason, d); }));
        EXPECT_EQ(server.requests("POST", remove).last().jsonObject(), row.body);
    }

    // Silent on success and for the operations that never log.
    const QStringList lines = {
        "contact_card error: ", "cross_tenant/connections error: ", "cross_tenant/remove_connection error: "};
    server.enqueue("GET", "/api/v1/user/contact_card",
                   Reply::json(200, QJsonObject{{"emails", QJsonArray{}}, {"discoverability_enabled", true}}));
    EXPECT_TRUE(completionOf<std::optional<ContactCard>>([&](auto d) { client->fetchContactCard(d); }).has_value());
    // Answers requests that have no queued reply, so the calls from here on fail without queueing
    // a 500 for each path.
    server.setDefaultReply(Reply::json(500, QJsonObject{}));
    // The results of these four failing calls are dropped, since only their effect on the log
    // matters.
    completionOf<RequestOutcome<TextConsentStatus>>([&](auto d) { client->textConsent(false, "settings", d); });
    completionOf<RequestOutcome<QList<PendingMerge>>>([&](auto d) { client->fetchPendingMerges(d); });
    completionOf<bool>([&](auto d) { client->reconsiderMerge("m-1", d); });
    completionOf<Removal>([&](auto d) { client->removeEmail("a@x.test", [d](bool r, auto m) { d({r, m}); }); });
    for (const QString& line : lines)
        EXPECT_FALSE(log.contains(line)) << line.toStdString();
    // Marks the end of the log so far, so the lines counted below can only come from the three
    // failing calls that follow.
    const auto before = log.messages().size();

    // Each logging operation's failure: one line, and the neutral value.
    EXPECT_EQ(completionOf<std::optional<ContactCard>>([&](auto d) { client->fetchContactCard(d); }), std::nullopt);
    EXPECT_TRUE(
        completionOf<QList<CrossTenantConnection>>([&](auto d) { client->fetchCrossTenantConnections(d); }).isEmpty());
    EXPECT_FALSE(completionOf<bool>([&](auto d) { client->removeCrossTenantConnection("u-2", std::nullopt, d); }));
    const QStringList after = log.messages().mid(before);
    // A count of exactly one catches both a missing line and a line logged twice for the same
    // failure.
    for (const QString& line : lines)
        EXPECT_EQ(after.filter(line).size(), 1) << line.toStdString();

    const QJsonObject connection{{"peer_user_id", "u-2"}, {"peer_display_name", "Ada"}};
    // A queued reply takes precedence over the default 500, so this read succeeds.
    server.enqueue("GET", "/api/v1/cross_tenant/connections",
                   Reply::json(200, QJsonObject{{"connections", QJsonArray{connection}}}));
    const auto connections = completionOf<QList<CrossTenantConnection>>(
        [&](auto d) { client->fetchCrossTenantConnections(d); });
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(connections.first().peer_display_name, QString("Ada"));
}

} // namespace
} // namespace orvane
