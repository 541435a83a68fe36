/*
 * Checks how the graph's reply types turn JSON into values: which faults refuse a reply, which
 * cost a single row, and which keys may be missing. Tests that expect a value mostly go from text
 * through `decoded`, while tests of a refusal edit a good JSON object and pass it to `failureOf`,
 * which keeps only the error. The edits start from two sample texts, and the same changed
 * relationship rows go into both a strict and a lenient reply so that the two can be compared. The
 * last tests cover equality, hashing, encoding and the matching of monthly points to month labels.
 */
#include "graph/CoChannelEdge.h"
#include "graph/MergeStatusEntry.h"
#include "graph/NameSuggestion.h"
#include "graph/PeerMonthlyResponse.h"
#include "graph/PendingMerge.h"
#include "graph/PersonDetail.h"
#include "graph/Relationship.h"

#include "JsonText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace orvane {
namespace {

using Kind = json::DecodeError::Kind;

// A text that fails to decode is recorded as a test failure, yet the caller goes on with a default
// `R`. Callers therefore check a list's size with ASSERT before indexing it, or use `value(0)`,
// which gives a default element for an empty list.
template <class R>
R decoded(const char* json)
{
    // The error is only touched when the check fails: the streamed message of a passing
    // EXPECT_TRUE isn't evaluated.
    const auto r = json::decodeBytes<R>(QByteArray(json));
    EXPECT_TRUE(r.has_value()) << r.error().description().toStdString();
    return r.value_or(R{});
}

// Turns the result round: an empty optional means the reply was read. Each instance has the same
// signature whatever `R` is, which lets the tables below hold decoders of different replies as
// plain function pointers.
template <class R>
std::optional<json::DecodeError> failureOf(const QJsonObject& reply)
{
    const auto r = R::decode(reply);
    if (r)
        return std::nullopt;
    return r.error();
}

using Failure = std::optional<json::DecodeError> (*)(const QJsonObject&);

// Holds no `tier`, `topics_recent` or `expertise`, so a test that sets one of those adds a key,
// while one that sets `is_noise` or `peer_id` replaces a value. The row must stay readable as it
// stands, since it's also the unchanged first row of each changed reply.
const char* const kRelationshipRow = R"({"peer_id": "p1", "channel": "gmail", "is_dormant_strong": false,
    "is_group_context": false, "is_noise": false, "msg_count_lifetime": 3, "msg_count_30d": 0, "msg_count_90d": 1,
    "msg_count_365d": 2, "outbound_count_lifetime": 1, "inbound_count_lifetime": 2, "distinct_active_days_lifetime": 2,
    "user_muted": false, "user_hidden": false, "user_pinned": false})";

// A relationship reply whose second row has `key` set to `value` (undefined: removed).
QJsonObject relationshipsWith(const char* key, const QJsonValue& value)
{
    // Undefined and null are different requests here: undefined takes the key out, while null is
    // inserted and stays in the reply as a JSON null. The tests rely on this to tell a missing key
    // from one without a value.
    QJsonObject changed = jsonObject(kRelationshipRow);
    if (value.isUndefined())
        changed.remove(QString::fromLatin1(key));
    else
        changed.insert(QString::fromLatin1(key), value);
    // The good row comes first and the changed one second, which is why the expected paths below
    // start with `relationships[1]`. The count stays 2 whatever happens to the changed row.
    return QJsonObject{{QStringLiteral("count"), 2},
                       {QStringLiteral("relationships"), QJsonArray{jsonObject(kRelationshipRow), changed}}};
}

// The same rows in the reply of an override, which is read whole or not at all.
QJsonObject overrideWith(const char* key, const QJsonValue& value)
{
    // Takes the finished array out of the other reply, so a fault sits at the same index and path
    // in both and only the handling of it differs.
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                       {QStringLiteral("updated_rows"), 2},
                       {QStringLiteral("relationships"),
                        relationshipsWith(key, value).value(QStringLiteral("relationships"))}};
}

// A complete detail reply, from which the failure cases replace or remove one member at a time.
// What they leave alone has to stay valid, or the reported path would be that of another fault.
const char* const kPersonDetail = R"({"id": "person-1", "display_name": "Ada", "created_at": "2025-01-01T00:00:00Z",
    "identifiers": [{"platform": "imessage", "identifier": "+15550100", "type": "phone"}],
    "platforms": ["imessage"], "message_count": 40,
    "recent_messages": [{"id": "m1", "platform": "imessage", "content": "hi", "timestamp_ms": 1700000000000, "age": "2d"}]})";

// Each table row pairs a reply holding one fault with the kind and the path of the error it must
// give. Faults inside a relationship row go through `OverrideResponse`, because
// `RelationshipsResponse` would drop the row and report no error.
TEST(GraphRepliesTest, ABadValueAnywhereFailsTheWholeReply)
{
    // Passed to the helpers, this removes the key and gives KeyNotFound; the null below leaves the
    // key in place and gives ValueNotFound.
    const QJsonValue missing(QJsonValue::Undefined);
    const QJsonValue null(QJsonValue::Null);
    QJsonObject detailWithoutType = jsonObject(kPersonDetail);
    // The new list has a single entry, so the fault is at `identifiers[0]`, and `type` is the only
    // one of its three keys left out.
    detailWithoutType.insert(QStringLiteral("identifiers"),
                             QJsonArray{jsonObject(R"({"platform": "sms", "identifier": "+1"})")});
    QJsonObject detailWithoutAge = jsonObject(kPersonDetail);
    detailWithoutAge.insert(
        QStringLiteral("recent_messages"),
        QJsonArray{jsonObject(R"({"id": "m1", "platform": "sms", "content": "", "timestamp_ms": 1})")});
    QJsonObject detailWithoutPlatforms = jsonObject(kPersonDetail);
    detailWithoutPlatforms.remove(QStringLiteral("platforms"));
    QJsonObject detailWithBadPlatform = jsonObject(kPersonDetail);
    // A good entry stands before the number, so the expected `platforms[1]` also shows that the
    // index counts from zero and names the bad element, not just the list.
    detailWithBadPlatform.insert(QStringLiteral("platforms"), QJsonArray{QStringLiteral("sms"), 7});
    // A whole number is a valid `tier`, so both rows can be read and the missing count is the only
    // fault left to report.
    QJsonObject relationshipsWithoutCount = relationshipsWith("tier", 1);
    relationshipsWithoutCount.remove(QStringLiteral("count"));

    struct Row {
        const char* name;
        Failure decode;
        QJsonObject reply;
        Kind kind;
        const char* path;
    };
    // The kinds follow the fault: a missing key is KeyNotFound, a null ValueNotFound and a value
    // of another JSON type TypeMismatch. A number that doesn't fit the field is DataCorrupted
    // instead, as with 1.5 for the whole-number `tier`. Paths join keys with dots and put list
    // indexes in brackets, down to the innermost value, as in
    // `relationships[1].expertise[0].evidence[0].text`.
    const Row rows[] = {
        {"is_noise missing", failureOf<OverrideResponse>, overrideWith("is_noise", missing), Kind::KeyNotFound,
         "relationships[1].is_noise"},
        {"is_noise null", failureOf<OverrideResponse>, overrideWith("is_noise", null), Kind::ValueNotFound,
         "relationships[1].is_noise"},
        {"count missing", failureOf<RelationshipsResponse>, relationshipsWithoutCount, Kind::KeyNotFound, "count"},
        {"shared_channels missing", failureOf<CoChannelResponse>,
         jsonObject(
             R"({"edges": [{"peer_a": "a", "peer_b": "b", "shared_channels": 1}, {"peer_a": "a", "peer_b": "c"}]})"),
         Kind::KeyNotFound, "edges[1].shared_channels"},
        {"year_month null", failureOf<PeerMonthlyResponse>,
         jsonObject(R"({"months": ["2026-01"], "points": [{"year_month": null, "msg_count": 1, "outbound_count": 1,
             "inbound_count": 0, "undirected_count": 0, "distinct_active_days": 1, "distinct_active_days_exact": true}]})"),
         Kind::ValueNotFound, "points[0].year_month"},
        {"handle without type", failureOf<PersonDetail>, detailWithoutType, Kind::KeyNotFound, "identifiers[0].type"},
        {"message without age", failureOf<PersonDetail>, detailWithoutAge, Kind::KeyNotFound, "recent_messages[0].age"},
        {"platforms missing", failureOf<PersonDetail>, detailWithoutPlatforms, Kind::KeyNotFound, "platforms"},
        {"confidence as text", failureOf<PendingMergesResponse>,
         jsonObject(
             R"({"pending_merges": [{"id": "m", "person_a": {}, "person_b": {}, "status": "pending", "confidence": "0.9"}]})"),
         Kind::TypeMismatch, "pending_merges[0].confidence"},
        {"decided confidence as text", failureOf<MergesListResponse>,
         jsonObject(
             R"({"merges": [{"id": "m", "person_a": {}, "person_b": {}, "status": "dismissed", "confidence": "0.9"}]})"),
         Kind::TypeMismatch, "merges[0].confidence"},
        {"tier with a fraction", failureOf<OverrideResponse>, overrideWith("tier", 1.5), Kind::DataCorrupted,
         "relationships[1].tier"},
        {"has_more as text", failureOf<MergesListResponse>, jsonObject(R"({"merges": [], "has_more": "yes"})"),
         Kind::TypeMismatch, "has_more"},
        {"name as number", failureOf<PendingMergesResponse>,
         jsonObject(
             R"({"pending_merges": [{"id": "m", "person_a": {"name": 5}, "person_b": {}, "status": "pending"}]})"),
         Kind::TypeMismatch, "pending_merges[0].person_a.name"},
        {"one bad topic", failureOf<OverrideResponse>,
         overrideWith("topics_recent", QJsonArray{QStringLiteral("a"), 3}), Kind::TypeMismatch,
         "relationships[1].topics_recent[1]"},
        {"one bad expertise evidence", failureOf<OverrideResponse>,
         overrideWith("expertise",
                      QJsonArray{jsonObject(R"({"id": "x", "domain": "d", "evidence": [{"source": "s"}]})")}),
         Kind::KeyNotFound, "relationships[1].expertise[0].evidence[0].text"},
        {"one bad platform", failureOf<PersonDetail>, detailWithBadPlatform, Kind::TypeMismatch, "platforms[1]"},
        {"person without id", failureOf<PersonsListResponse>,
         jsonObject(R"({"persons": [{"id": "a"}, {"name": "B"}]})"), Kind::KeyNotFound, "persons[1].id"},
        {"name suggestion without name", failureOf<NameSuggestionsResponse>,
         jsonObject(R"({"name_suggestions": [{"id": "n", "person_id": "p", "shown_as": "+1"}]})"), Kind::KeyNotFound,
         "name_suggestions[0].name"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto error = row.decode(row.reply);
        // Has to be an ASSERT, as the next lines dereference the error. It leaves the whole test,
        // so table rows after a reply that was wrongly read aren't tried.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, row.kind);
        EXPECT_EQ(error->pathString(), QString::fromLatin1(row.path));
    }

    // An empty object must be refused by each of these types: if one accepted it, an unrelated
    // JSON object would pass for a reply with nothing in it.
    const Failure envelopes[] = {
        failureOf<RelationshipsResponse>, failureOf<OverrideResponse>,      failureOf<CoChannelResponse>,
        failureOf<PeerMonthlyResponse>,   failureOf<PendingMergesResponse>, failureOf<NameSuggestionsResponse>,
        failureOf<PersonsListResponse>,   failureOf<PersonDetail>,          failureOf<MergesListResponse>,
    };
    for (Failure decode : envelopes)
        EXPECT_TRUE(decode(QJsonObject()).has_value());
}

// The graph's reply costs a row the app can't use that row only: the rest is read, and the row counted.
TEST(GraphRepliesTest, ARowTheAppCantUseIsLeftOutOfTheGraphsReplyAndCounted)
{
    const QJsonValue missing(QJsonValue::Undefined);
    // Mostly the faults that refuse an override reply in the test above, now in the lenient reply.
    // They include faults deep inside the row, such as an evidence entry without its text: these
    // cost the whole row, not just the nested item.
    const std::pair<const char*, QJsonObject> replies[] = {
        {"is_noise missing", relationshipsWith("is_noise", missing)},
        {"is_noise null", relationshipsWith("is_noise", QJsonValue(QJsonValue::Null))},
        {"tier with a fraction", relationshipsWith("tier", 1.5)},
        {"peer_id as a number", relationshipsWith("peer_id", 7)},
        {"one bad topic", relationshipsWith("topics_recent", QJsonArray{QStringLiteral("a"), 3})},
        {"one bad expertise evidence",
         relationshipsWith("expertise",
                           QJsonArray{jsonObject(R"({"id": "x", "domain": "d", "evidence": [{"source": "s"}]})")})},
    };
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        const auto read = RelationshipsResponse::decode(reply);
        ASSERT_TRUE(read.has_value()) << read.error().description().toStdString();
        // Both rows normally carry the id "p1", so the size and the skipped count are what show
        // that one row went. The reply's own count still says 2, and that mismatch isn't an error.
        ASSERT_EQ(read->relationships.items.size(), 1);
        EXPECT_EQ(read->relationships.items.first().peer_id, QStringLiteral("p1"));
        EXPECT_EQ(read->relationships.skipped, 1);
    }
    // Rows of which none can be used are no rows of this kind (a changed format): the reply is refused as its first
    // row is, and the rows on screen stay.
    QJsonObject noneUsable = relationshipsWith("is_noise", missing);
    // Moves the changed row to index 0 and puts a bare number after it, so neither entry can be
    // used. The expected path names `is_noise` of the first entry, which shows that the first
    // error is kept and not the one from the 7.
    noneUsable.insert(QStringLiteral("relationships"),
                      QJsonArray{noneUsable.value(QStringLiteral("relationships")).toArray().at(1), 7});
    const auto refused = failureOf<RelationshipsResponse>(noneUsable);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->pathString(), QStringLiteral("relationships[0].is_noise"));
    // No list of rows is no reply.
    QJsonObject noList = relationshipsWith("tier", 1);
    // An object where the array belongs is a fault of the reply itself, not of a row, so nothing
    // is skipped and the decode fails.
    noList.insert(QStringLiteral("relationships"), QJsonObject{});
    EXPECT_TRUE(failureOf<RelationshipsResponse>(noList).has_value());
}

TEST(GraphRepliesTest, UnknownKeysAnywhereAreIgnored)
{
    // Puts unknown keys at each level: `extra` in the reply, `verified` in a handle and `read` in
    // a message. A server can then add members without breaking the reading of the known ones.
    const auto detail = decoded<PersonDetail>(R"({"id": "person-1", "created_at": "c", "message_count": 1, "extra": [1],
        "identifiers": [{"platform": "sms", "identifier": "+1", "type": "phone", "verified": true}], "platforms": [],
        "recent_messages": [{"id": "m", "platform": "sms", "content": "", "timestamp_ms": 1, "age": "1d", "read": 1}]})");
    EXPECT_EQ(detail.identifiers.value(0),
              (PersonIdentifierInfo{QStringLiteral("sms"), QStringLiteral("+1"), QStringLiteral("phone")}));
    EXPECT_EQ(detail.recent_messages.value(0).age, QStringLiteral("1d"));

    const auto merges = decoded<PendingMergesResponse>(
        R"({"pending_merges": [{"id": "m", "status": "pending", "score": 3,
        "person_a": {"name": "A", "photo": "x"}, "person_b": {"id": "b"}}], "next": null})");
    ASSERT_EQ(merges.pending_merges.size(), 1);
    EXPECT_EQ(merges.pending_merges[0].person_a.name, QStringLiteral("A"));

    const auto edges = decoded<CoChannelResponse>(
        R"({"edges": [{"peer_a": "a", "peer_b": "b", "shared_channels": 2, "w": 1}], "x": 0})");
    EXPECT_EQ(edges.edges.value(0), (CoChannelEdge{QStringLiteral("a"), QStringLiteral("b"), 2}));
}

TEST(GraphRepliesTest, AbsentKeysTakeTheirDefaultsOrStayAbsent)
{
    // Covers the three states of an optional key: absent in m1, null in m2 and set in m3. The
    // first two read alike, as confidence 0.0 and no reason, and the whole number 1 is accepted
    // for the fractional confidence.
    const auto pending = decoded<PendingMergesResponse>(R"({"pending_merges": [
        {"id": "m1", "person_a": {}, "person_b": {}, "status": "pending"},
        {"id": "m2", "person_a": {}, "person_b": {}, "status": "pending", "confidence": null, "reason": null},
        {"id": "m3", "person_a": {"name": "Ada", "platform": "sms", "identifier": "+1", "type": "phone"},
         "person_b": {"name": null}, "status": "pending", "confidence": 1, "reason": "same phone"}]})");
    ASSERT_EQ(pending.pending_merges.size(), 3);
    EXPECT_EQ(pending.pending_merges[0].confidence, 0.0);
    EXPECT_EQ(pending.pending_merges[1].confidence, 0.0);
    EXPECT_EQ(pending.pending_merges[2].confidence, 1.0);
    EXPECT_FALSE(pending.pending_merges[1].reason.has_value());
    const PersonMergeSide& empty = pending.pending_merges[0].person_a;
    // A null QString equals an empty one in Qt, so this shows that the name is empty but not which
    // of the two it is. The members checked next are optionals, which do keep absence apart from
    // empty text.
    EXPECT_EQ(empty.name, QString());
    EXPECT_FALSE(empty.platform || empty.identifier || empty.type);
    EXPECT_EQ(pending.pending_merges[2].person_a.type, QStringLiteral("phone"));
    EXPECT_EQ(pending.pending_merges[2].person_b.name, QString());

    const auto decided = decoded<MergesListResponse>(R"({"merges": [
        {"id": "d1", "person_a": {}, "person_b": {"name": "Bo", "id": "person-2"}, "status": "dismissed"},
        {"id": "d2", "person_a": {}, "person_b": {}, "status": "dismissed", "confidence": 0.25}]})");
    ASSERT_EQ(decided.merges.size(), 2);
    EXPECT_FALSE(decided.has_more.has_value());
    EXPECT_EQ(decided.merges[0].confidence, 0.0);
    EXPECT_EQ(decided.merges[1].confidence, 0.25);
    EXPECT_EQ(decided.merges[0].person_a.name, QString());
    EXPECT_FALSE(decided.merges[0].person_a.id.has_value());
    EXPECT_EQ(decided.merges[0].person_b.id, QStringLiteral("person-2"));
    // An empty optional doesn't equal false, so this passes only if the false was really read. The
    // next line shows that null leaves `has_more` absent, as a missing key does.
    EXPECT_EQ(decoded<MergesListResponse>(R"({"merges": [], "has_more": false})").has_more, false);
    EXPECT_FALSE(decoded<MergesListResponse>(R"({"merges": [], "has_more": null})").has_more.has_value());

    // Only the id is needed here: a missing or null name becomes empty text and missing or null
    // identifiers an empty list.
    const auto persons = decoded<PersonsListResponse>(
        R"({"persons": [{"id": "a"}, {"id": "b", "name": null, "identifiers": null}]})");
    ASSERT_EQ(persons.persons.size(), 2);
    for (const PersonInfo& person : persons.persons) {
        EXPECT_EQ(person.name, QString());
        EXPECT_TRUE(person.identifiers.isEmpty());
    }

    // Two ways of handling a key without a value meet here: a null `display_name` stays absent,
    // while a missing `channel_name` becomes empty text.
    const auto detail = decoded<PersonDetail>(R"({"id": "p", "display_name": null, "identifiers": [], "platforms": [],
        "created_at": "c", "message_count": 0,
        "recent_messages": [{"id": "m", "platform": "sms", "content": "x", "timestamp_ms": 5, "age": "now"},
                            {"id": "n", "platform": "slack", "content": "y", "timestamp_ms": 6, "age": "now", "channel_name": "#general"}]})");
    EXPECT_FALSE(detail.display_name.has_value());
    ASSERT_EQ(detail.recent_messages.size(), 2);
    EXPECT_EQ(detail.recent_messages[0].channel_name, QString());
    EXPECT_EQ(detail.recent_messages[1].channel_name, QStringLiteral("#general"));

    // An empty list is a valid reply, unlike a missing one. For relationships it also differs from
    // a list whose rows are all unusable, which is refused.
    EXPECT_TRUE(decoded<RelationshipsResponse>(R"({"count": 0, "relationships": []})").relationships.items.isEmpty());
    EXPECT_TRUE(decoded<PendingMergesResponse>(R"({"pending_merges": []})").pending_merges.isEmpty());
    EXPECT_TRUE(decoded<CoChannelResponse>(R"({"edges": []})").edges.isEmpty());
}

TEST(GraphRepliesTest, EqualityOfNameSuggestionsHandlesAndEdges)
{
    // The three differ only in the reason: absent, null and empty text. Absent and null compare
    // equal, but empty text is a value of its own, so the third is unequal to the first.
    const auto suggestions = decoded<NameSuggestionsResponse>(R"({"name_suggestions": [
        {"id": "n1", "person_id": "p", "shown_as": "+1", "name": "Ada"},
        {"id": "n1", "person_id": "p", "shown_as": "+1", "name": "Ada", "reason": null},
        {"id": "n1", "person_id": "p", "shown_as": "+1", "name": "Ada", "reason": ""}]})");
    ASSERT_EQ(suggestions.name_suggestions.size(), 3);
    EXPECT_EQ(suggestions.name_suggestions[0], suggestions.name_suggestions[1]);
    EXPECT_NE(suggestions.name_suggestions[0], suggestions.name_suggestions[2]);

    const PersonIdentifierInfo handle{QStringLiteral("sms"), QStringLiteral("+1"), QStringLiteral("phone")};
    const PersonIdentifierInfo swapped{QStringLiteral("+1"), QStringLiteral("sms"), QStringLiteral("phone")};
    // Equal handles must hash alike under one seed, or lookups in a hash table would miss. The
    // swapped handle holds the same three texts, so its different hash shows that the position of
    // a text counts, which a plain XOR of the member hashes would lose.
    EXPECT_EQ(qHash(handle, 1), qHash(PersonIdentifierInfo(handle), 1));
    EXPECT_NE(handle, swapped);
    EXPECT_NE(qHash(handle, 1), qHash(swapped, 1));

    // An edge keeps the order of its ends: A to B and B to A are different values with different
    // hashes, so code that wants them to be one edge has to order the ends itself.
    const CoChannelEdge ab{QStringLiteral("A"), QStringLiteral("B"), 3};
    const CoChannelEdge ba{QStringLiteral("B"), QStringLiteral("A"), 3};
    EXPECT_NE(ab, ba);
    EXPECT_NE(qHash(ab, 2), qHash(ba, 2));
    EXPECT_EQ(CoChannelEdge::decode(ab.encode()).value(), ab);
}

// `cells()` gives one cell for each label, in label order, whatever the order of the points.
// Labels are matched as text, so "Jan" serves as well as "2026-01".
TEST(GraphRepliesTest, MonthlyCellsFollowTheLabels)
{
    // The points are out of order on purpose: Jan has two, Feb none, Mar one for two labels, and
    // Dec has no label.
    const auto reply = decoded<PeerMonthlyResponse>(R"({"months": ["Jan", "Feb", "Mar", "Mar"], "points": [
        {"year_month": "Mar", "msg_count": 3, "outbound_count": 1, "inbound_count": 2, "undirected_count": 0,
         "distinct_active_days": 2, "distinct_active_days_exact": true},
        {"year_month": "Jan", "msg_count": 10, "outbound_count": 4, "inbound_count": 6, "undirected_count": 0,
         "distinct_active_days": 5, "distinct_active_days_exact": false},
        {"year_month": "Jan", "msg_count": 99, "outbound_count": 0, "inbound_count": 0, "undirected_count": 99,
         "distinct_active_days": 9, "distinct_active_days_exact": false},
        {"year_month": "Dec", "msg_count": 7, "outbound_count": 7, "inbound_count": 0, "undirected_count": 0,
         "distinct_active_days": 1, "distinct_active_days_exact": true}]})");
    ASSERT_EQ(reply.points.size(), 4);

    const QList<PeerMonthlyCell> cells = reply.cells();
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells[0].id(), QStringLiteral("Jan"));
    // Of the two Jan points the first in the reply wins: `points[1]` with 10 messages, not
    // `points[2]` with 99. They aren't added up.
    EXPECT_EQ(cells[0].point, reply.points[1]);
    EXPECT_EQ(cells[1].month, QStringLiteral("Feb"));
    // A month without a point still gets its cell, with the point absent rather than filled with
    // zeros.
    EXPECT_FALSE(cells[1].point.has_value());
    // A label listed twice gives two cells of one identity.
    for (int i : {2, 3}) {
        EXPECT_EQ(cells[i].id(), QStringLiteral("Mar"));
        // Both Mar cells carry the same point: matching a label doesn't use the point up.
        EXPECT_EQ(cells[i].point, reply.points[0]);
    }

    // Encoding keeps the labels and points as received, including the second Jan point and the Dec
    // point that no cell shows, so a decoded copy compares equal.
    const auto back = PeerMonthlyResponse::decode(reply.encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->months, reply.months);
    EXPECT_EQ(back->points, reply.points);
    EXPECT_EQ(qHash(back->points[3], 4), qHash(reply.points[3], 4));
    EXPECT_EQ(reply.points[3].id(), QStringLiteral("Dec"));
}

} // namespace
} // namespace orvane
