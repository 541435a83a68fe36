/*
 * Drives the client's relationship, person, merge, consent and feedback calls against a fake HTTP
 * server and checks both directions: the method, path, query, key and body that arrive, and the
 * result the caller gets back. Most tests are tables whose rows pair a call with its expected
 * request or outcome. The fixture signs in first, and completionOf turns each callback into a
 * returned value, so the server's last request belongs to the call just made. Replies are queued
 * per method and path, or come from a default reply where the answer matters little.
 */
#include "EndpointTest.h"

#include "engine/EngineClient.h"

#include "QtPrinters.h"
#include "engine/FlagOutcome.h"
#include "engine/TextConsentStatus.h"
#include "graph/CoChannelEdge.h"
#include "graph/MergeStatusEntry.h"
#include "graph/PeerMonthlyResponse.h"
#include "graph/PersonDetail.h"
#include "graph/Relationship.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

// One fixed key for all feedback sends, so the Idempotency-Key header can be compared with a known
// value.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

class RelationshipEndpoints : public PipelineFixture {
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
    }

    // The five feedback sends, each with the same key.
    struct Send {
        const char* name;
        QByteArray path;
        // Takes the client as a parameter instead of capturing it, which lets the list be built in
        // a static function.
        std::function<void(EngineClient&, EngineClient::FlagCompletion)> start;
    };
    // Each path repeats the id its lambda passes, since replies are queued under that path. A
    // mismatch would leave the queued reply unused.
    static QList<Send> feedbackSends()
    {
        return {
            {"tier", "/api/v1/feedback/tier/p-1",
             [](EngineClient& c, auto done) {
                 c.sendTierFeedback("p-1", QString("wrong"), std::nullopt, std::nullopt, kKey, done);
             }},
            {"person summary", "/api/v1/feedback/person_summary/per-1",
             [](EngineClient& c, auto done) {
                 c.sendPersonSummaryFeedback("per-1", "stale", std::nullopt, std::nullopt, kKey, done);
             }},
            {"expertise", "/api/v1/feedback/expertise/ex-1",
             [](EngineClient& c, auto done) {
                 c.sendExpertiseFeedback("ex-1", "made_up", std::nullopt, std::nullopt, kKey, done);
             }},
            {"recommendation", "/api/v1/feedback/recommendation/rec-1",
             [](EngineClient& c, auto done) {
                 c.sendRecommendationFeedback("rec-1", "other", std::nullopt, std::nullopt, kKey, done);
             }},
            {"fact", "/api/v1/feedback/fact/f-1",
             [](EngineClient& c, auto done) {
                 // A fact flag can go without a reason, whereas the summary, expertise and
                 // recommendation sends are each given one here.
                 c.sendFactFeedback("f-1", std::nullopt, std::nullopt, std::nullopt, kKey, done);
             }},
        };
    }

    FlagOutcome send(const Send& s)
    {
        return completionOf<FlagOutcome>([&](auto done) { s.start(*client, done); });
    }
};

TEST_F(RelationshipEndpoints, FeedbackBodiesKeepOnlyWhatApplies)
{
    // Every row gets this same success, so the rows differ only in what they send.
    server.setDefaultReply(Reply::json(200, QJsonObject{{"status", "recorded"}}));
    const QJsonObject shown{{"tier", 2}};
    const std::optional<QString> none;
    const std::optional<QJsonObject> noObject;
    const struct {
        const char* name;
        std::function<void(EngineClient&, EngineClient::FlagCompletion)> start;
        QByteArray path;
        QJsonObject body;
    } rows[] = {
        {"tier, all absent",
         [&](EngineClient& c, auto done) { c.sendTierFeedback("p-1", none, none, noObject, kKey, done); },
         "/api/v1/feedback/tier/p-1",
         {}},
        {"tier, all empty",
         [&](EngineClient& c, auto done) {
             // Empty strings and an empty object count as absent on the tier send: the expected
             // body is the same {} as in the row above.
             c.sendTierFeedback("p-1", QString(), QString(), QJsonObject(), kKey, done);
         },
         "/api/v1/feedback/tier/p-1",
         {}},
        {"tier, all given",
         [&](EngineClient& c, auto done) {
             c.sendTierFeedback("p-1", QString("wrong"), QString("n"), shown, kKey, done);
         },
         "/api/v1/feedback/tier/p-1",
         {{"reason", "wrong"}, {"note", "n"}, {"displayed", shown}}},
        {"summary, empty reason still sent",
         [&](EngineClient& c, auto done) {
             // The summary's reason is sent even when empty, while the empty note and the empty
             // displayed object are still dropped.
             c.sendPersonSummaryFeedback("per-1", "", QString(), QJsonObject(), kKey, done);
         },
         "/api/v1/feedback/person_summary/per-1",
         {{"reason", ""}}},
        {"summary, all given",
         [&](EngineClient& c, auto done) {
             c.sendPersonSummaryFeedback("per-1", "stale", QString("n"), shown, kKey, done);
         },
         "/api/v1/feedback/person_summary/per-1",
         {{"reason", "stale"}, {"note", "n"}, {"displayed", shown}}},
        {"expertise, empty domain",
         [&](EngineClient& c, auto done) { c.sendExpertiseFeedback("ex-1", "", none, QString(), kKey, done); },
         "/api/v1/feedback/expertise/ex-1",
         {{"reason", ""}, {"displayed", QJsonObject{{"domain", ""}}}}},
        {"expertise, no domain",
         [&](EngineClient& c, auto done) { c.sendExpertiseFeedback("ex-1", "made_up", QString(""), none, kKey, done); },
         "/api/v1/feedback/expertise/ex-1",
         {{"reason", "made_up"}}},
        {"recommendation, empty item",
         [&](EngineClient& c, auto done) {
             // The last argument is the item's text, which the client wraps as displayed.item. An
             // empty text is still sent, as {"item": ""}, and the expertise send treats its domain
             // the same way. Only an absent domain leaves displayed out, as the row above shows.
             c.sendRecommendationFeedback("rec-1", "other", QString("n"), QString(), kKey, done);
         },
         "/api/v1/feedback/recommendation/rec-1",
         {{"reason", "other"}, {"note", "n"}, {"displayed", QJsonObject{{"item", ""}}}}},
        {"fact, id with a space",
         [&](EngineClient& c, auto done) { c.sendFactFeedback("f 1", QString(""), none, shown, kKey, done); },
         "/api/v1/feedback/fact/f%201",
         {{"displayed", shown}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(completionOf<FlagOutcome>([&](auto done) { row.start(*client, done); }), FlagOutcome::recorded);
        const auto sent = server.requests().last();
        EXPECT_EQ(sent.method, "POST");
        // The fact row covers encoding as well: the id "f 1" must arrive as f%201.
        EXPECT_EQ(sent.target, row.path);
        EXPECT_EQ(sent.jsonObject(), row.body);
        EXPECT_EQ(sent.header("Idempotency-Key"), kKey.toLatin1());
    }
}

TEST_F(RelationshipEndpoints, FeedbackOutcomes)
{
    // The outcomes keep 429 and 503 apart from other errors: 429 becomes rateLimited and 503
    // unreadable, while 500 and 404 both end as failed. An empty JSON object is enough for 200 to
    // count as recorded.
    const struct {
        const char* name;
        Reply reply;
        FlagOutcome outcome;
    } rows[] = {
        {"200", Reply::json(200, QJsonObject{}), FlagOutcome::recorded},
        {"429", Reply::json(429, QJsonObject{{"detail", "slow down"}}).withHeader("Retry-After", "30"),
         FlagOutcome::rateLimited},
        {"503", Reply::json(503, QJsonObject{}), FlagOutcome::unreadable},
        {"500", Reply::json(500, QJsonObject{}), FlagOutcome::failed},
        {"404", Reply::json(404, QJsonObject{{"detail", "no such fact"}}), FlagOutcome::failed},
    };
    for (const Send& s : feedbackSends()) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(s.name) + ", " + row.name);
            // Queued anew before each send, under that send's own path, so all five sends are
            // tested against all five statuses.
            server.enqueue("POST", s.path, row.reply);
            EXPECT_EQ(send(s), row.outcome);
            EXPECT_EQ(server.requests("POST", s.path).last().header("Idempotency-Key"), kKey.toLatin1());
        }
        SCOPED_TRACE(s.name);
        // Cuts the ten-second timeout to 200 ms so that a stalled reply runs out quickly.
        setShortTimeout(RequestTimeout::s10, 200ms);
        server.enqueue("POST", s.path, Reply::stalled());
        // With a second stalled reply queued, a repeated attempt would stall too and could not
        // hide the timeout.
        server.enqueue("POST", s.path, Reply::stalled());
        EXPECT_EQ(send(s), FlagOutcome::failed) << "timeout";
        // The normal limit returns before the next send, whose replies must not be cut off at 200
        // ms.
        setShortTimeout(RequestTimeout::s10, 10s);
        // Drops the connections the stalled replies may still hold, so the next send does not
        // start behind them.
        server.closeAllConnections();
    }
    {
        // This server ends with the block while the client keeps its URL, so the sends below have
        // nobody to reach. The client is not pointed back, which is why the offline case follows
        // all the status rows.
        FakeHttpServer gone;
        client->setBaseURL(gone.baseURL());
    }
    for (const Send& s : feedbackSends()) {
        SCOPED_TRACE(std::string(s.name) + ", offline");
        EXPECT_EQ(send(s), FlagOutcome::failed);
    }
    // The mapping is called directly here, with no request behind it: a session that changed also
    // counts as failed.
    EXPECT_EQ(EngineClient::flagOutcome(std::unexpected(RequestError(AuthSessionError::changed))), FlagOutcome::failed);
}

// Every query and path as it reaches the server.
TEST_F(RelationshipEndpoints, PathsAndQueries)
{
    // The results are thrown away in the table below, so an empty object will do for every
    // endpoint; only the method and target are compared.
    server.setDefaultReply(Reply::json(200, QJsonObject{}));
    using Relationships = std::optional<QList<Relationship>>;
    // The four flags go by position: noise, hidden, only hidden, dormant. A false flag or an
    // absent value adds nothing to the query, and with nothing set the target still ends in a bare
    // question mark.
    const auto relationships = [&](std::optional<qint64> minTier, std::optional<qint64> maxTier,
                                   std::optional<QString> channel, std::optional<QString> context, bool noise,
                                   bool hidden, bool onlyHidden, bool dormant, std::optional<qint64> limit) {
        completionOf<Relationships>([&](auto done) {
            client->fetchRelationships(minTier, maxTier, channel, context, noise, hidden, onlyHidden, dormant, limit,
                                       done);
        });
    };
    const std::optional<qint64> no;
    const std::optional<QString> noText;
    // An absent text and an empty one differ: noText leaves the parameter out, while an empty
    // context arrives as "context=". Numbers pass through unchecked, so a maximum tier of -1 is
    // sent as it is.
    const struct {
        const char* name;
        std::function<void()> call;
        QByteArray method;
        QByteArray target;
    } rows[] = {
        {"nothing set", [&] { relationships(no, no, noText, noText, false, false, false, false, no); }, "GET",
         "/api/v1/relationships?"},
        {"only hidden and a limit", [&] { relationships(no, no, noText, noText, false, false, true, false, 25); },
         "GET", "/api/v1/relationships?only_hidden=true&limit=25"},
        {"both tiers", [&] { relationships(3, -1, noText, noText, false, false, false, false, no); }, "GET",
         "/api/v1/relationships?min_tier=3&max_tier=-1"},
        {"channel and context",
         [&] { relationships(no, no, QString("a&b c"), QString(""), true, true, false, true, no); }, "GET",
         "/api/v1/relationships?channel=a%26b%20c&context=&include_noise=true&include_hidden=true&only_dormant=true"},
        {"co-channels",
         [&] { completionOf<std::optional<QList<CoChannelEdge>>>([&](auto d) { client->fetchCoChannels(2, no, d); }); },
         "GET", "/api/v1/relationships/co_channels?min_shared=2"},
        {"co-channels with a limit",
         [&] { completionOf<std::optional<QList<CoChannelEdge>>>([&](auto d) { client->fetchCoChannels(2, 40, d); }); },
         "GET", "/api/v1/relationships/co_channels?min_shared=2&limit=40"},
        {"merges",
         [&] {
             // The status is free text to the client and is encoded like the ids, so its space
             // becomes %20.
             completionOf<RequestOutcome<MergesListResponse>>(
                 [&](auto d) { client->fetchMerges("rejected x", 20, 40, d); });
         },
         "GET", "/api/v1/persons/merges?status=rejected%20x&limit=20&offset=40"},
        {"peer monthly",
         [&] {
             // Left as they are, the ampersand would end the peer_id value early and make x a
             // parameter of its own.
             completionOf<std::optional<PeerMonthlyResponse>>(
                 [&](auto d) { client->fetchPeerMonthly("p/1&x", 12, d); });
         },
         "GET", "/api/v1/relationships/peer_monthly?peer_id=p%2F1%26x&months=12"},
        {"text consent off",
         [&] {
             // Passing false selects DELETE, and the source travels in the query.
             completionOf<RequestOutcome<TextConsentStatus>>(
                 [&](auto d) { client->textConsent(false, "the settings", d); });
         },
         "DELETE", "/api/v1/text_consent/suggestions?source=the%20settings"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.call();
        EXPECT_EQ(server.requests().last().method, row.method);
        EXPECT_EQ(server.requests().last().target, row.target);
    }

    // Ids never step out of their one segment.
    const struct {
        const char* id;
        const char* encoded;
    } ids[] = {{"a/b", "a%2Fb"}, {"a?b", "a%3Fb"}, {"a#b", "a%23b"}};
    // Unencoded, the slash would add a segment, the question mark would start a query and the hash
    // would cut off the rest as a fragment.
    for (const auto& id : ids) {
        SCOPED_TRACE(id.id);
        const QByteArray seg(id.encoded);
        completionOf<FlagOutcome>(
            [&](auto d) { client->sendTierFeedback(id.id, std::nullopt, std::nullopt, std::nullopt, kKey, d); });
        EXPECT_EQ(server.requests().last().target, "/api/v1/feedback/tier/" + seg);
        completionOf<std::optional<PersonDetail>>([&](auto d) { client->fetchPersonDetail(id.id, d); });
        EXPECT_EQ(server.requests().last().target, "/api/v1/persons/" + seg);
        // Here the id sits in the middle of the path, so a leak would also displace the fixed
        // "reconsider" segment after it.
        completionOf<bool>([&](auto d) { client->reconsiderMerge(id.id, d); });
        EXPECT_EQ(server.requests().last().target, "/api/v1/persons/merges/" + seg + "/reconsider");
        completionOf<bool>([&](auto d) { client->acceptNameSuggestion(id.id, true, d); });
        EXPECT_EQ(server.requests().last().target, "/api/v1/persons/name-suggestions/" + seg);
    }
    // A dot segment would still be resolved by the network layer, so such a request never leaves.
    const auto sent = server.requests().size();
    // The default 200 reply would have given recorded, so failed shows that the client itself
    // turned the id down.
    EXPECT_EQ(completionOf<FlagOutcome>(
                  [&](auto d) { client->sendTierFeedback("..", std::nullopt, std::nullopt, std::nullopt, kKey, d); }),
              FlagOutcome::failed);
    EXPECT_EQ(completionOf<std::optional<PersonDetail>>([&](auto d) { client->fetchPersonDetail("..", d); }),
              std::nullopt);
    EXPECT_FALSE(completionOf<bool>([&](auto d) { client->reconsiderMerge("..", d); }));
    EXPECT_FALSE(completionOf<bool>([&](auto d) { client->acceptNameSuggestion("..", true, d); }));
    // The unchanged count proves that none of the four calls reached the server.
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(RelationshipEndpoints, OverrideBodiesAndFailure)
{
    const QByteArray path = "/api/v1/relationships/override";
    // The relationships list may be empty: the override still counts as done.
    const QJsonObject reply{{"status", "ok"}, {"updated_rows", 1}, {"relationships", QJsonArray{}}};
    const std::optional<QString> noText;
    const std::optional<bool> leave;
    const struct {
        const char* name;
        std::optional<QString> channel;
        // Two layers give three cases. An empty outer optional leaves the tier out of the body, a
        // set outer with an empty inner sends null, which clears the tier, and a value such as 2
        // is sent as that number.
        std::optional<std::optional<qint64>> tier;
        // No value leaves the field out, which is not the same as false: the last row sends
        // user_muted as false, while the first sends neither user_pinned nor user_hidden.
        std::optional<bool> pinned, muted, hidden;
        std::optional<QString> notes, reason;
        bool clear;
        // peer_id and clear_overrides are in every expected body, even when clear is false; the
        // other fields appear only when given.
        QJsonObject body;
    } rows[] = {
        {"mute only",
         noText,
         std::nullopt,
         leave,
         true,
         leave,
         noText,
         noText,
         false,
         {{"peer_id", "p-1"}, {"clear_overrides", false}, {"user_muted", true}}},
        {"clear the tier",
         noText,
         std::optional<qint64>(),
         leave,
         leave,
         leave,
         noText,
         noText,
         false,
         {{"peer_id", "p-1"}, {"clear_overrides", false}, {"user_override_tier", QJsonValue::Null}}},
        {"everything",
         QString("gmail"),
         std::optional<qint64>(2),
         true,
         false,
         true,
         QString("n"),
         QString("r"),
         true,
         {{"peer_id", "p-1"},
          {"clear_overrides", true},
          {"channel", "gmail"},
          {"user_override_tier", 2},
          {"user_pinned", true},
          {"user_muted", false},
          {"user_hidden", true},
          {"user_notes", "n"},
          {"override_reason", "r"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue("POST", path, Reply::json(200, reply));
        EXPECT_TRUE(completionOf<bool>([&](auto done) {
            client->overrideRelationship("p-1", row.channel, row.tier, row.pinned, row.muted, row.hidden, row.notes,
                                         row.reason, row.clear, done);
        }));
        EXPECT_EQ(server.requests("POST", path).last().jsonObject(), row.body);
    }
    // Checked before the failures, so the count of two at the end can only come from them.
    EXPECT_FALSE(log.contains("Override error"));
    // The second failure arrives with status 200, but its "status" is a number where the good
    // reply has text. A reply that does not decode must count as failed and be logged, just like
    // the 500.
    for (const Reply& failure : {Reply::json(500, QJsonObject{}), Reply::json(200, QJsonObject{{"status", 1}})}) {
        server.enqueue("POST", path, failure);
        EXPECT_FALSE(completionOf<bool>([&](auto done) {
            client->overrideRelationship("p-1", noText, std::nullopt, leave, true, leave, noText, noText, false, done);
        }));
    }
    EXPECT_EQ(log.messages().filter("Override error: ").size(), 2);
}

TEST_F(RelationshipEndpoints, ReadsHandNoneOnFailureAndOnlyPersonDetailLogs)
{
    Relationship row;
    row.peer_id = "p-1";
    row.channel = "gmail";
    // The count of 9 disagrees with the single row on purpose of the check below: the list's size
    // comes from the rows, not from the count. The reply is queued under the path without its
    // query.
    server.enqueue("GET", "/api/v1/relationships",
                   Reply::json(200, QJsonObject{{"count", 9}, {"relationships", QJsonArray{row.encode()}}}));
    const auto list = completionOf<std::optional<QList<Relationship>>>(
        [&](auto d) { client->fetchRelationships({}, {}, {}, {}, false, false, false, false, {}, d); });
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->first().peer_id, "p-1");

    // One failure is a 200 whose body lacks the expected fields, the other a plain 500. Each is
    // queued again for every endpoint, and all three reads must answer both with no value.
    for (const Reply& failure : {Reply::json(200, QJsonObject{{"count", 1}}), Reply::json(500, QJsonObject{})}) {
        server.enqueue("GET", "/api/v1/relationships", failure);
        EXPECT_FALSE(completionOf<std::optional<QList<Relationship>>>([&](auto d) {
                         client->fetchRelationships({}, {}, {}, {}, false, false, false, false, {}, d);
                     }).has_value());
        server.enqueue("GET", "/api/v1/relationships/peer_monthly", failure);
        EXPECT_FALSE(completionOf<std::optional<PeerMonthlyResponse>>([&](auto d) {
                         client->fetchPeerMonthly("p", 6, d);
                     }).has_value());
        server.enqueue("GET", "/api/v1/relationships/co_channels", failure);
        EXPECT_FALSE(completionOf<std::optional<QList<CoChannelEdge>>>([&](auto d) {
                         client->fetchCoChannels(1, {}, d);
                     }).has_value());
    }
    server.enqueue("GET", "/api/v1/relationships/co_channels",
                   Reply::json(200,
                               QJsonObject{{"edges", QJsonArray{QJsonObject{
                                                         {"peer_a", "a"}, {"peer_b", "b"}, {"shared_channels", 2}}}}}));
    // A good reply after the failures shows that the edges are read from the "edges" array, field
    // by field.
    EXPECT_EQ(completionOf<std::optional<QList<CoChannelEdge>>>([&](auto d) { client->fetchCoChannels(1, {}, d); }),
              (QList<CoChannelEdge>{{"a", "b", 2}}));

    // The merge list hands the error itself on.
    server.enqueue("GET", "/api/v1/persons/merges", Reply::json(404, QJsonObject{{"detail", "gone"}}));
    const auto merges = completionOf<RequestOutcome<MergesListResponse>>(
        [&](auto d) { client->fetchMerges("accepted", 10, 0, d); });
    // Unlike the optional reads above, this result keeps the cause, so a caller can tell a 404
    // from other errors.
    ASSERT_TRUE(apiErrorOf(merges).has_value());
    EXPECT_EQ(apiErrorOf(merges)->kind, EngineAPIError::Kind::notFound);
    // Must come before the person detail call below, which is expected to write this very message.
    EXPECT_FALSE(log.contains("Person detail error"));

    server.enqueue("GET", "/api/v1/persons/per-1", Reply::json(500, QJsonObject{}));
    EXPECT_FALSE(
        completionOf<std::optional<PersonDetail>>([&](auto d) { client->fetchPersonDetail("per-1", d); }).has_value());
    EXPECT_EQ(log.messages().filter("Person detail error: ").size(), 1);
}

} // namespace
} // namespace orvane
