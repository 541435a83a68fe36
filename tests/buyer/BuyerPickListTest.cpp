/*
 * Checks the helpers that keep the list of picks: merging a polled list into the shown one, making
 * a pick from a ranked candidate, and wording the reasons for setting a pick aside. Picks are
 * written as JSON and decoded by pick(), and bytes() encodes lists again so that whole lists can
 * be compared, order included.
 */
#include "buyer/BuyerPickList.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A text that does not decode is reported and an empty pick used in its place. ASSERT is no option
// here, as it cannot be used in a function that returns a value.
CommerceBuyerPick pick(const char* text)
{
    auto decoded = CommerceBuyerPick::decode(json::parse(QByteArray(text)).value());
    EXPECT_TRUE(decoded.has_value()) << text;
    return decoded.value_or(CommerceBuyerPick{});
}

// Puts one pick on each line, so a failed comparison shows which pick differs.
QByteArray bytes(const QList<CommerceBuyerPick>& picks)
{
    QByteArray out;
    for (const CommerceBuyerPick& p : picks)
        out += json::compactBytes(p.encode()) + '\n';
    return out;
}

TEST(BuyerPickList, MergeKeepsTheShownOrderUpdatesWhatChangedAndAppendsTheNew)
{
    const CommerceBuyerPick a = pick(R"({"candidate_id":"a","detail_url":"/a","product":{"title":"A"}})");
    const CommerceBuyerPick b = pick(
        R"({"candidate_id":"b","detail_url":"/b","store_note":"old","product":{"title":"B","merchant_domain":"x"}})");
    const CommerceBuyerPick bNote = pick(
        R"({"candidate_id":"b","rank":7,"store_note":"new","product":{"title":"B","merchant_domain":"y"}})");
    const CommerceBuyerPick bPrice = pick(
        R"({"candidate_id":"b","store_note":"old","product":{"title":"B","price":3}})");
    const CommerceBuyerPick bDetail = pick(R"({"candidate_id":"b","detail_url":"/b2"})");
    const CommerceBuyerPick c = pick(R"({"candidate_id":"c","product":{"title":"C"}})");
    // The same pick as b but with no detail page, so that a polled detail_url is news for it.
    CommerceBuyerPick noDetail = b;
    noDetail.detailUrl.reset();

    struct Row {
        const char* name;
        QList<CommerceBuyerPick> current, polled, expected;
    };
    // Shown picks keep their places whatever the polled order. A new store note, or a first detail
    // page, makes the polled copy worth merging; a price alone, or another address for a detail
    // page already shown, does not. Unknown picks are appended in polled order, once per id.
    const Row rows[] = {
        {"a new store note merges in place, the new pick goes last", {a, b}, {bNote, c}, {a, b.merged(bNote), c}},
        {"a price-only change keeps the shown copy", {a, b}, {bPrice, a}, {a, b}},
        {"a detail page for a pick without one", {noDetail}, {bDetail}, {noDetail.merged(bDetail)}},
        {"a shown detail page is not news", {b}, {bDetail}, {b}},
        {"repeated new picks are added once", {a}, {c, c}, {a, c}},
        {"nothing shown yet", {}, {c, a}, {c, a}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bytes(mergePicks(row.current, row.polled)), bytes(row.expected));
    }
    // The note is what triggers the merge, but the rest of the polled copy comes with it: the
    // merchant domain goes from x to y.
    EXPECT_EQ(mergePicks({a, b}, {bNote, c}).at(1).product->merchantDomain, "y");
    EXPECT_EQ(pickIDs({a, c, b}), (QStringList{"a", "c", "b"}));
}

TEST(BuyerPickList, APickFromARankedCandidateCarriesOnlyItsProductFacts)
{
    EXPECT_FALSE(pickFromCandidate(std::nullopt));
    // The last text, "because", has no place in the expected pick, and the pick is marked as not
    // prepared.
    CommerceRankedCandidate candidate{"k1", "Kettle", "Hearth", 129, "USD", 3, "because"};
    EXPECT_EQ(bytes({*pickFromCandidate(candidate)}), bytes({pick(R"({"rank":3,"candidate_id":"k1","prepared":false,
                  "product":{"title":"Kettle","brand":"Hearth","price":129,"currency":"USD"}})")}));
    CommerceRankedCandidate bare;
    bare.id = QStringLiteral("k2");
    // Unset facts are left out, yet the product itself is still there as an empty object.
    EXPECT_EQ(bytes({*pickFromCandidate(bare)}),
              bytes({pick(R"({"candidate_id":"k2","prepared":false,"product":{}})")}));
}

TEST(BuyerPickList, NotThisReasonsAndTheirChatLines)
{
    const CommerceBuyerPick branded = pick(
        R"({"candidate_id":"a","product":{"title":"Pour Kettle","brand":"Nordic"}})");
    const CommerceBuyerPick unbranded = pick(R"({"candidate_id":"a","product":{"title":"Pour Kettle"}})");
    const CommerceBuyerPick bare = pick(R"({"candidate_id":"a"})");
    struct Row {
        NotThisReason reason;
        const char* text;
        CommerceBuyerPick pick;
        const char* line;
    };
    // The brand reason falls back to the title when there is no brand. The skip reason names only
    // the title even if a brand is known, and without a product it ends after "Not the ".
    const Row rows[] = {
        {NotThisReason::price, "price", branded, "Too pricey"},
        {NotThisReason::brand, "brand", branded, "Not Nordic"},
        {NotThisReason::brand, "brand", unbranded, "Not Pour Kettle"},
        {NotThisReason::skip, "skip", branded, "Not the Pour Kettle"},
        {NotThisReason::skip, "skip", bare, "Not the "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(notThisReasonText(row.reason), row.text);
        EXPECT_EQ(notThisChatLine(row.reason, row.pick), row.line);
    }
}

} // namespace
