/*
 * Checks the decoding of a reply about one person and the filtered lists built from it. The JSON
 * is decoded strictly: missing or null lists are accepted, but one malformed entry fails the whole
 * reply. Accessors then leave out entries without visible text and split loops by kind, while the
 * decoded data stays untouched and can be encoded again. The last test covers equality and hashing
 * of the entry types.
 */
#include "graph/PersonContext.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace orvane {
namespace {

// Text that is not a JSON object yields an empty object here, which decodes like "{}". A typo in a
// test's JSON therefore shows up as missing entries and not as a decoding error.
json::Decoded<PersonContextResponse> decoded(const char* json)
{
    return PersonContextResponse::decode(QJsonDocument::fromJson(QByteArray(json)).object());
}

// Records a failure and carries on with an empty reply, so a test does not dereference a missing
// value. The error is read only when the check fails, as the message is evaluated just then.
PersonContextResponse reply(const char* json)
{
    const auto r = decoded(json);
    EXPECT_TRUE(r.has_value()) << r.error().description().toStdString();
    return r.value_or(PersonContextResponse{});
}

QStringList ids(const QList<PersonLoop>& loops)
{
    QStringList out;
    for (const PersonLoop& l : loops)
        out.append(l.id);
    return out;
}

TEST(PersonContext, MissingListsGiveEmptyOnes)
{
    // Covers the ways a list can be missing: key absent, parent null, parent empty, list null and
    // list empty.
    for (const char* json : {R"({})", R"({"data": null, "recommends": null})", R"({"data": {}})",
                             R"({"data": {"facts": null, "loops": []}, "bought": []})"}) {
        SCOPED_TRACE(json);
        const PersonContextResponse r = reply(json);
        EXPECT_TRUE(r.openLoops().isEmpty());
        EXPECT_TRUE(r.threads().isEmpty());
        EXPECT_TRUE(r.visibleFacts().isEmpty());
        EXPECT_TRUE(r.visibleRecommends().isEmpty());
        EXPECT_TRUE(r.visibleBought().isEmpty());
    }
    // Absent stays absent when written back.
    EXPECT_EQ(reply(R"({"data": {}})").encode(), QJsonDocument::fromJson(R"({"data": {}})").object());
}

TEST(PersonContext, OneBadEntryFailsTheWholeReply)
{
    // The first row pairs a good loop with one lacking its kind, so a decoder that skipped bad
    // entries would be noticed. The others lack an id, use a string where a number belongs or the
    // reverse, or give an object in place of a list.
    const char* bad[] = {
        R"({"data": {"loops": [{"id": "l1", "kind": "open", "what": "x"}, {"id": "l2", "what": "y"}]}})",
        R"({"data": {"loops": [{"id": "l1", "kind": null}]}})",
        R"({"data": {"facts": [{"fact": "x"}]}})",
        R"({"data": {"facts": [{"id": "f1", "confidence": "0.9"}]}})",
        R"({"data": {"loops": {"id": "l1", "kind": "open"}}})",
        R"({"recommends": [{"item": "tea"}]})",
        R"({"bought": [{"product": "tea", "price": "4"}]})",
        R"({"person_id": 7})",
    };
    for (const char* json : bad)
        EXPECT_FALSE(decoded(json).has_value()) << json;
}

TEST(PersonContext, LoopsSplitIntoThreadsAndOpenLoopsInReplyOrder)
{
    // The kind is compared exactly, so "Thread" and "thread " are open loops. Unlike the owner
    // texts, the seal is looked for after trimming, and only "kenc:v1:" counts: h1 is hidden
    // despite its leading blanks, while t2 with "kenc:v2:" is shown. h2 and h3 have no visible
    // text and appear in neither list.
    const PersonContextResponse r = reply(R"({"data": {"loops": [
        {"id": "t1", "kind": "thread", "what": "  trip plans \n", "owner": "both"},
        {"id": "o1", "kind": "promise", "what": "send the book"},
        {"id": "t2", "kind": "thread", "what": "kenc:v2:abc"},
        {"id": "o2", "kind": "Thread", "what": "capital thread"},
        {"id": "o3", "kind": "thread ", "what": "thread with a space"},
        {"id": "h1", "kind": "thread", "what": "  kenc:v1:sealed"},
        {"id": "h2", "kind": "open", "what": " \u2028\t"},
        {"id": "h3", "kind": "open"}]}})");

    EXPECT_EQ(ids(r.threads()), (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    EXPECT_EQ(ids(r.openLoops()), (QStringList{QStringLiteral("o1"), QStringLiteral("o2"), QStringLiteral("o3")}));
    // Entries come back untrimmed; the row text is the visible form.
    const PersonLoop first = r.threads().at(0);
    EXPECT_EQ(first.what, QStringLiteral("  trip plans \n"));
    EXPECT_EQ(first.visibleWhat(), QStringLiteral("trip plans"));
    EXPECT_EQ(r.threads().at(1).visibleWhat(), QStringLiteral("kenc:v2:abc"));
}

TEST(PersonContext, FactsRecommendationsAndPurchasesNeedAVisibleText)
{
    // Of the four facts, f2 is sealed and f3 has no text, which leaves f1 and f4. The whole
    // numbers 1 and 120 must decode as doubles.
    const PersonContextResponse r = reply(R"({
        "data": {"facts": [
            {"id": "f1", "fact": " Runs marathons ", "durability": "durable", "confidence": 1, "stated_at": "2025-01-02"},
            {"id": "f2", "fact": "kenc:v1:x"},
            {"id": "f3"},
            {"id": "f4", "fact": "\u00A0kenc:v3:y", "confidence": 0.25}]},
        "recommends": [
            {"id": "r1", "item": "Aeropress", "kind": "product", "in_expertise": true, "mentions": 3},
            {"id": "r2", "reason": "loves it"},
            {"id": "r3", "item": " kenc:v1:z"}],
        "bought": [
            {"product": "Trail shoes", "price": 120, "currency": "USD"},
            {"brand": "Acme"},
            {"product": ""}],
        "expertise": [{"id": "x1", "domain": "running"}]})");

    const QList<PersonFact> facts = r.visibleFacts();
    // Ends the test on a wrong size, because the at() calls below need both entries.
    ASSERT_EQ(facts.size(), 2);
    EXPECT_EQ(facts.at(0).fact, QStringLiteral(" Runs marathons "));
    EXPECT_EQ(facts.at(0).visibleText(), QStringLiteral("Runs marathons"));
    EXPECT_EQ(facts.at(0).confidence, 1.0);
    EXPECT_EQ(facts.at(1).visibleText(), QStringLiteral("kenc:v3:y"));

    ASSERT_EQ(r.visibleRecommends().size(), 1);
    // Comparing the complete entry shows that filtering changes none of its fields.
    EXPECT_EQ(r.visibleRecommends().at(0), r.recommends->at(0));
    ASSERT_EQ(r.visibleBought().size(), 1);
    EXPECT_EQ(r.visibleBought().at(0).price, 120.0);

    // Written back whole: decoding what was encoded gives the same entries.
    const PersonContextResponse again = reply(QJsonDocument(r.encode()).toJson().constData());
    // The full lists are compared, so entries hidden from view must survive encoding too.
    EXPECT_EQ(again.data->facts, r.data->facts);
    EXPECT_EQ(again.recommends, r.recommends);
    EXPECT_EQ(again.bought, r.bought);
    EXPECT_EQ(again.expertise, r.expertise);
}

TEST(PersonContext, LoopsAndFactsCompareAndHashByEveryField)
{
    const PersonLoop loop{QStringLiteral("l1"), QStringLiteral("thread"), QStringLiteral("x"),
                          std::nullopt,         QStringLiteral("open"),   std::nullopt};
    PersonLoop other = loop;
    EXPECT_EQ(loop, other);
    EXPECT_EQ(qHash(loop), qHash(other));
    // An empty owner is present and so differs from an absent one, in equality as well as in the
    // hash.
    other.owner = QString();
    EXPECT_NE(loop, other);
    EXPECT_NE(qHash(loop), qHash(other));

    const PersonFact fact{QStringLiteral("f1"), QStringLiteral("x"), std::nullopt, std::nullopt, 0.5, std::nullopt};
    PersonFact moved = fact;
    moved.stated_at = QStringLiteral("2025");
    EXPECT_NE(fact, moved);
    // Unequal values may share a hash in general; this pair is expected not to, which shows that
    // the field is mixed in.
    EXPECT_NE(qHash(fact), qHash(moved));
    EXPECT_EQ(qHash(fact), qHash(PersonFact(fact)));
}

} // namespace
} // namespace orvane
