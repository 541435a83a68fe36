/*
 * Checks the routes for relationships, persons, merges, the contact card, text consent,
 * connections and feedback against the seeded demo data. Requests go through the fixture's send()
 * and post(), and decodedReply() turns many of the replies into typed records, so those checks
 * cover the status and the shape of the body together. Helpers such as rows() and pendingIDs() ask
 * the engine again on each call and keep nothing, which lets a test compare a list before and
 * after a change. Steps within a test build on each other: the counts expected later depend on the
 * changes made earlier.
 */
#include "SeededEngine.h"

#include "engine/EngineStatus.h"
#include "engine/TextConsentStatus.h"
#include "graph/CoChannelEdge.h"
#include "graph/MergeStatusEntry.h"
#include "graph/PeerMonthlyResponse.h"
#include "graph/PendingMerge.h"
#include "graph/PersonDetail.h"
#include "graph/PersonInfo.h"
#include "graph/Relationship.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane::engine {
namespace {

using namespace std::chrono_literals;

// Gives nullopt both for a status other than 200 and for a body that T cannot decode, so a caller
// that cares which it was must look at the reply itself.
template <class T>
std::optional<T> decodedReply(const EngineReply& reply)
{
    if (reply.status != 200)
        return std::nullopt;
    auto value = T::decode(QJsonDocument::fromJson(reply.body).object());
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

class EnginePeopleRoutesTest : public test::SeededEngine {
protected:
    // Each filter check also verifies the reply's own bookkeeping: the stated count must equal the
    // number of decoded rows, and no row may have been skipped by the decoder. Without the latter,
    // an undecodable row would show up merely as a shorter list.
    QList<Relationship> rows(const QString& query)
    {
        auto reply = decodedReply<RelationshipsResponse>(send("GET", QStringLiteral("/api/v1/relationships?") + query));
        EXPECT_TRUE(reply.has_value()) << query.toStdString();
        if (!reply)
            return {};
        EXPECT_EQ(reply->count, reply->relationships.items.size());
        EXPECT_EQ(reply->relationships.skipped, 0);
        return reply->relationships.items;
    }

    QStringList pendingIDs()
    {
        QStringList out;
        const auto reply = decodedReply<PendingMergesResponse>(send("GET", "/api/v1/persons/pending-merges"));
        EXPECT_TRUE(reply.has_value());
        // Both branches yield a temporary list that the loop keeps alive, so a failed reply
        // records its failure above and then gives an empty result.
        for (const PendingMerge& m : reply ? reply->pending_merges : QList<PendingMerge>())
            out.append(m.id);
        return out;
    }
};

TEST_F(EnginePeopleRoutesTest, RelationshipFiltersAndOverrides)
{
    // The list with noise and hidden rows included is the baseline. The expected sizes of most
    // filters below are counted from it with a predicate, so they follow the seed instead of being
    // fixed numbers.
    const auto all = rows("include_noise=true&include_hidden=true");
    ASSERT_EQ(all.size(), 52);
    const auto count = [&](const std::function<bool(const Relationship&)>& keep) {
        return std::count_if(all.begin(), all.end(), keep);
    };
    const auto shown = [](const Relationship& r) { return !r.is_noise && !r.user_hidden; };
    // The user's override wins over the effective tier, and that over the plain tier. A row with
    // none of them counts as -1 and so falls outside the range 2 to 3: override 4 with tier 2 is
    // out, while no override, effective tier 3 and tier 1 is in.
    const auto tier = [](const Relationship& r) {
        return r.user_override_tier.value_or(r.effective_tier.value_or(r.tier.value_or(-1)));
    };
    const auto defaultRows = count(shown);
    EXPECT_EQ(rows("").size(), defaultRows);
    // Noise is let in here but hidden rows still stay out, so the two switches are independent.
    EXPECT_EQ(rows("include_noise=true").size(), count([](const auto& r) { return !r.user_hidden; }));
    EXPECT_EQ(rows("channel=gmail").size(), count([&](const auto& r) { return shown(r) && r.channel == "gmail"; }));
    EXPECT_EQ(rows("min_tier=2&max_tier=3").size(),
              count([&](const auto& r) { return shown(r) && tier(r) >= 2 && tier(r) <= 3; }));
    EXPECT_EQ(rows("context=family").size(),
              count([&](const auto& r) { return shown(r) && r.context == QString("family"); }));
    EXPECT_EQ(rows("only_dormant=true").size(), count([&](const auto& r) { return shown(r) && r.is_dormant_strong; }));
    EXPECT_EQ(rows("limit=5").size(), 5);
    // The escapes keep the ampersand and the space inside one value, the channel "a&b c". No row
    // has that channel, and the answer is an empty list with status 200, as rows() requires.
    EXPECT_EQ(rows("channel=a%26b%20c").size(), 0);
    EXPECT_EQ(send("GET", "/api/v1/relationships?limit=x").status, 422);

    // Hiding a row takes it out of the default list and into the hidden ones.
    const Relationship first = *std::find_if(all.begin(), all.end(), shown);
    // Taken from the baseline fetched before the override, so it stays the reference for both the
    // hide and the clear below.
    const auto hiddenBefore = count([](const auto& r) { return r.user_hidden; });
    // The row is named by peer and channel together, and the reply must report exactly one updated
    // row. It was picked from the shown rows, so hiding it has to shorten the default list by one.
    const auto hide = send("POST", "/api/v1/relationships/override",
                           QJsonObject{{"peer_id", first.peer_id},
                                       {"channel", first.channel},
                                       {"user_hidden", true},
                                       {"user_override_tier", 4},
                                       {"clear_overrides", false}});
    ASSERT_EQ(hide.status, 200);
    EXPECT_EQ(hide.json().value("updated_rows").toInt(), 1);
    EXPECT_EQ(rows("").size(), defaultRows - 1);
    const auto hidden = rows("only_hidden=true");
    ASSERT_EQ(hidden.size(), hiddenBefore + 1);
    // Matching on id() shows that the extra hidden row is the one just changed, and that the tier
    // sent in the same request was stored with it.
    const auto it = std::find_if(hidden.begin(), hidden.end(),
                                 [&](const Relationship& r) { return r.id() == first.id(); });
    ASSERT_NE(it, hidden.end());
    EXPECT_EQ(it->user_override_tier, 4);
    // Clearing is sent for the peer without a channel. The hidden count must fall back to its old
    // value, which shows that the hidden flag went although the request does not name it.
    const auto cleared = send(
        "POST", "/api/v1/relationships/override",
        QJsonObject{{"peer_id", first.peer_id}, {"user_override_tier", QJsonValue::Null}, {"clear_overrides", true}});
    ASSERT_EQ(cleared.status, 200);
    EXPECT_EQ(rows("only_hidden=true").size(), hiddenBefore);
    // An unknown peer is answered with 404, while a known peer with a string in place of a boolean
    // is a 422.
    EXPECT_EQ(send("POST", "/api/v1/relationships/override", QJsonObject{{"peer_id", "nobody"}}).status, 404);
    EXPECT_EQ(send("POST", "/api/v1/relationships/override",
                   QJsonObject{{"peer_id", first.peer_id}, {"user_muted", "yes"}})
                  .status,
              422);

    const auto monthly = decodedReply<PeerMonthlyResponse>(
        send("GET", "/api/v1/relationships/peer_monthly?peer_id=" + first.peer_id + "&months=6"));
    ASSERT_TRUE(monthly.has_value());
    // Six months asked for means six entries in both lists, months and points alike.
    EXPECT_EQ(monthly->months.size(), 6);
    EXPECT_EQ(monthly->points.size(), 6);
    // The last month is the current one by the test's clock, written as its first day in UTC. A
    // clock at 2026-03-17 gives "2026-03-01"; using local time could name another month near a
    // month's end.
    EXPECT_EQ(monthly->months.last(),
              QDateTime::fromSecsSinceEpoch(m_clock->now().toSecsSinceEpoch(), Qt::UTC).toString("yyyy-MM-01"));

    const auto edges = decodedReply<CoChannelResponse>(
        send("GET", "/api/v1/relationships/co_channels?min_shared=2&limit=3"));
    ASSERT_TRUE(edges.has_value());
    EXPECT_EQ(edges->edges.size(), 3);
    // The limit of 3 bounds the list, and every edge in it must meet the min_shared value of the
    // query.
    for (const CoChannelEdge& e : edges->edges)
        EXPECT_GE(e.shared_channels, 2);
}

TEST_F(EnginePeopleRoutesTest, MergesNameSuggestionsAndPaging)
{
    EXPECT_EQ(pendingIDs(), (QStringList{"merge-001", "merge-002"}));
    const auto page = [&](const QString& query) {
        return decodedReply<MergesListResponse>(send("GET", "/api/v1/persons/merges?" + query));
    };
    // The seed holds four merges. With a limit of 3, offset 0 returns three and says there are
    // more; offset 3 returns the remaining one and says there are none.
    const auto all = page("status=all&limit=3&offset=0");
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->merges.size(), 3);
    EXPECT_EQ(all->has_more, true);
    const auto rest = page("status=all&limit=3&offset=3");
    EXPECT_EQ(rest->merges.size(), 1);
    EXPECT_EQ(rest->has_more, false);
    EXPECT_EQ(page("status=accepted&limit=10&offset=0")->merges.size(), 1);
    EXPECT_EQ(send("GET", "/api/v1/persons/merges?status=all&limit=0&offset=0").status, 422);

    // Declining takes merge-002 off the pending list, so a second decision on it finds nothing and
    // gets 404, even though it now says accept. Reconsidering puts it back in its old place.
    ASSERT_EQ(post("/api/v1/persons/merge", QJsonObject{{"merge_id", "merge-002"}, {"accept", false}}).status, 200);
    EXPECT_EQ(pendingIDs(), (QStringList{"merge-001"}));
    EXPECT_EQ(post("/api/v1/persons/merge", QJsonObject{{"merge_id", "merge-002"}, {"accept", true}}).status, 404);
    ASSERT_EQ(post("/api/v1/persons/merges/merge-002/reconsider").status, 200);
    EXPECT_EQ(pendingIDs(), (QStringList{"merge-001", "merge-002"}));
    // merge-101 is not pending, and the next test shows it is not among the dismissed ones either;
    // reconsidering such a merge is a conflict, not a missing record.
    EXPECT_EQ(post("/api/v1/persons/merges/merge-101/reconsider").status, 409);

    const auto names = [&] {
        return send("GET", "/api/v1/persons/name-suggestions").json().value("name_suggestions").toArray();
    };
    ASSERT_EQ(names().size(), 2);
    ASSERT_EQ(post("/api/v1/persons/name-suggestions/ns-001", QJsonObject{{"accept", true}}).status, 200);
    EXPECT_EQ(names().size(), 1);
    // The accepted suggestion must reach the person's own record, not just leave the list. The
    // test below finds this same person with an empty name while the suggestion is still open.
    const auto person = decodedReply<PersonDetail>(send("GET", "/api/v1/persons/person-14155550302"));
    ASSERT_TRUE(person.has_value());
    EXPECT_EQ(person->display_name, QString("Grace Lee"));
    EXPECT_EQ(send("GET", "/api/v1/persons/nobody").status, 404);
    // The last argument turns off signing in for this request, which must then be refused with
    // 401.
    EXPECT_EQ(send("GET", "/api/v1/persons/pending-merges", QByteArray(), false).status, 401);
}

TEST_F(EnginePeopleRoutesTest, PersonsListAndDismissedMerges)
{
    const auto list = decodedReply<PersonsListResponse>(send("GET", "/api/v1/persons/list"));
    ASSERT_TRUE(list.has_value());
    // Fatal on purpose, because first() on an empty list is not allowed.
    ASSERT_GE(list->persons.size(), 2);
    const PersonInfo& ada = list->persons.first();
    EXPECT_EQ(ada.id, "peer-001");
    EXPECT_EQ(ada.name, "Ada Okafor");
    EXPECT_EQ(ada.identifiers.size(), 3);
    const auto unnamed = std::find_if(list->persons.begin(), list->persons.end(),
                                      [](const PersonInfo& p) { return p.id == "person-14155550302"; });
    ASSERT_NE(unnamed, list->persons.end());
    // A person without a name is still listed, with an empty string in the name field.
    EXPECT_EQ(unnamed->name, "");
    EXPECT_EQ(send("GET", "/api/v1/persons/list", QByteArray(), false).status, 401);

    // A declined suggestion is listed as dismissed, and reconsidered from there.
    const auto dismissed = [&] {
        QStringList out;
        const auto reply = decodedReply<MergesListResponse>(
            send("GET", "/api/v1/persons/merges?status=dismissed&limit=50&offset=0"));
        EXPECT_TRUE(reply.has_value());
        for (const MergeStatusEntry& e : reply ? reply->merges : QList<MergeStatusEntry>())
            out.append(e.id);
        return out;
    };
    // merge-102 is dismissed from the start. Declining merge-001 adds it ahead of merge-102, and
    // reconsidering takes it out again, leaving the seeded entry alone.
    EXPECT_EQ(dismissed(), QStringList{"merge-102"});
    ASSERT_EQ(post("/api/v1/persons/merge", QJsonObject{{"merge_id", "merge-001"}, {"accept", false}}).status, 200);
    EXPECT_EQ(dismissed(), (QStringList{"merge-001", "merge-102"}));
    ASSERT_EQ(post("/api/v1/persons/merges/merge-001/reconsider").status, 200);
    EXPECT_EQ(dismissed(), QStringList{"merge-102"});
}

TEST_F(EnginePeopleRoutesTest, ContactCardConsentEmailsAndConnections)
{
    // Fetches the card anew on each call, so the checks below see the phone and the emails as they
    // are at that moment.
    const auto card = [&] { return decodedReply<ContactCard>(send("GET", "/api/v1/user/contact_card")); };
    ASSERT_TRUE(card().has_value());
    EXPECT_FALSE(card()->phone.has_value());
    EXPECT_EQ(card()->emails.size(), 2);

    // Two refusals with one fault each: first a good number with the wrong consent version, then
    // the right consent version with a number that is too short.
    EXPECT_EQ(post("/api/v1/messaging/phone/start", QJsonObject{{"phone", "+14155550123"}, {"consent", "old"}}).status,
              422);
    EXPECT_EQ(post("/api/v1/messaging/phone/start", QJsonObject{{"phone", "555"}, {"consent", "sms-code-2026-10-29b"}})
                  .status,
              422);
    const auto started = post("/api/v1/messaging/phone/start",
                              QJsonObject{{"phone", "+1 415-555-0123"}, {"consent", "sms-code-2026-10-29b"}});
    // The number comes back without spaces and dashes: "+1 415-555-0123" becomes "+14155550123".
    // The confirm and unlink requests below use that form.
    EXPECT_EQ(started.json(), (QJsonObject{{"sent", true}, {"phone", "+14155550123"}}));
    const QString code = test::signInCodeIn(m_dir.path());
    ASSERT_EQ(code.size(), 6);
    // Picks a code sure to differ from the real one: "000000" normally, and "111111" in the one
    // case where the real code is "000000".
    const QString wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(post("/api/v1/messaging/phone/confirm", QJsonObject{{"phone", "+14155550123"}, {"code", wrong}}).status,
              400);
    // The real code still works after one wrong attempt, so a single failure does not use it up.
    EXPECT_EQ(post("/api/v1/messaging/phone/confirm", QJsonObject{{"phone", "+14155550123"}, {"code", code}}).json(),
              (QJsonObject{{"verified", true}, {"phone", "+14155550123"}}));
    ASSERT_TRUE(card()->phone.has_value());
    EXPECT_TRUE(card()->phone->verified);

    const auto consent = [&](const EngineReply& reply) { return decodedReply<TextConsentStatus>(reply); };
    EXPECT_FALSE(consent(send("GET", "/api/v1/text_consent/suggestions"))->consented);
    const auto on = consent(post("/api/v1/text_consent/suggestions",
                                 QJsonObject{{"version", "text-suggestions-2026-10-29"}, {"source", "settings"}}));
    ASSERT_TRUE(on.has_value());
    EXPECT_TRUE(on->consented && on->active);
    // The consent reply carries the phone that was verified above, though the request does not
    // mention it.
    EXPECT_EQ(on->phone, QString("+14155550123"));
    // After the withdrawal neither flag may remain set. The source is passed in the query here,
    // with its space escaped.
    const auto off = consent(send("DELETE", "/api/v1/text_consent/suggestions?source=the%20settings"));
    ASSERT_TRUE(off.has_value());
    EXPECT_FALSE(off->consented || off->active);
    EXPECT_EQ(post("/api/v1/messaging/phone/unlink", QJsonObject{{"phone", "+14155550123"}}).json(),
              (QJsonObject{{"removed", true}}));
    // Unlinking a number that is already gone reports false in place of true.
    EXPECT_EQ(post("/api/v1/messaging/phone/unlink", QJsonObject{{"phone", "+14155550123"}}).json(),
              (QJsonObject{{"removed", false}}));

    // Addresses are matched without regard to case: the mixed-case spelling removes the entry, so
    // the lower-case one is then not found.
    EXPECT_EQ(post("/api/v1/user/remove_email", QJsonObject{{"email", "DEE.work@example.com"}}).json().value("status"),
              "removed");
    EXPECT_EQ(post("/api/v1/user/remove_email", QJsonObject{{"email", "dee.work@example.com"}}).json().value("error"),
              "not found");
    EXPECT_TRUE(post("/api/v1/user/remove_email", QJsonObject{{"email", "demo@nembry.test"}})
                    .json()
                    .value("detail")
                    .isString());
    EXPECT_EQ(card()->emails.size(), 1);

    const auto connections = [&] {
        return send("GET", "/api/v1/cross_tenant/connections").json().value("connections").toArray();
    };
    // Must hold before first() is used below. After the removal, asking again for the same peer
    // gives 404 and one connection remains.
    ASSERT_EQ(connections().size(), 2);
    const QString peer = connections().first()["peer_user_id"].toString();
    EXPECT_EQ(
        post("/api/v1/cross_tenant/remove_connection", QJsonObject{{"peer_user_id", peer}, {"reason", "spam"}}).status,
        200);
    EXPECT_EQ(post("/api/v1/cross_tenant/remove_connection", QJsonObject{{"peer_user_id", peer}}).status, 404);
    EXPECT_EQ(connections().size(), 1);
}

TEST_F(EnginePeopleRoutesTest, FeedbackIsStoredOncePerKeyAndLimitedPerMinute)
{
    // Builds the request by hand to set the idempotency-key header. An empty key leaves the header
    // out altogether, which is how the 400 case below is made.
    const auto feedback = [&](const QString& key) {
        EngineRequest r;
        r.method = "POST";
        r.path = "/api/v1/feedback/tier/peer-001";
        r.body = R"({"reason":"wrong"})";
        r.headers.insert("authorization", "Bearer " + m_access.toLatin1());
        if (!key.isEmpty())
            r.headers.insert("idempotency-key", key.toLatin1());
        return m_service->handle(r);
    };
    EXPECT_EQ(feedback("").status, 400);
    EXPECT_EQ(feedback("k-1").json().value("duplicate"), false);
    EXPECT_EQ(feedback("k-1").json().value("duplicate"), true);
    const QString userId = m_service->store().userByEmail(test::kDemoEmail)->value().id;
    // Two requests with the key k-1 leave one stored entry; the second was answered as a
    // duplicate.
    EXPECT_EQ(m_service->store().feedbackSince(userId, 0), 1);
    // With k-1 already stored, the loop brings the total to 30 distinct keys within one minute of
    // the test's clock, which stands still meanwhile. The next new key, k-31, is the one refused.
    for (int i = 2; i <= 30; ++i)
        ASSERT_EQ(feedback(QStringLiteral("k-%1").arg(i)).status, 200) << i;
    const auto limited = feedback("k-31");
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.header("Retry-After"), "60");
    // Steps just past the 60 seconds named in Retry-After, without real waiting. The key refused
    // before is then accepted.
    m_clock->advance(61s);
    EXPECT_EQ(feedback("k-31").status, 200);
    EXPECT_EQ(send("POST", "/api/v1/feedback/opinion/x", QByteArray("{}")).status, 404);
}

// A database of the schema before the people tables opens, gains them and keeps its accounts and sessions.
TEST_F(EnginePeopleRoutesTest, AnOlderDatabaseGainsThePeopleTablesOnOpen)
{
    const QString userId = m_service->store().userByEmail(test::kDemoEmail)->value().id;
    // The service must let go of the database before the file is changed underneath it; open()
    // then builds a new service on the rewound file.
    m_service.reset();
    ASSERT_TRUE(test::rewindSchemaBefore(dbPath(), QStringLiteral("people_records")));
    open();
    auto user = m_service->store().userByEmail(test::kDemoEmail);
    ASSERT_TRUE(user.has_value() && user->has_value());
    EXPECT_EQ((*user)->id, userId);
    // The session still signs requests in; the new tables start empty.
    EXPECT_TRUE(pendingIDs().isEmpty());
    // The relationships are still served in full before seed() runs again, so they do not depend
    // on the tables that were just added.
    EXPECT_EQ(rows("include_noise=true&include_hidden=true").size(), 52);
    // Seeding once more fills the new tables, which shows that they are usable and not just
    // present.
    seed();
    EXPECT_EQ(pendingIDs().size(), 2);
}

} // namespace
} // namespace orvane::engine
