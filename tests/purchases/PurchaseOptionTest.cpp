/*
 * Pins down how one prepare reply becomes the list of purchase options, and how nudges and price
 * texts are formed for it. prepared() gives a base reply whose selected id "best" is in no
 * candidate, the tests change that reply, and shape() reduces the result to source letters and
 * ids, so that order and membership compare as plain strings. The rules meet in one list: nudges
 * are ordered by id and the first two lead, plain candidates follow in reply order, the remaining
 * nudges come last, and the total stops at eight.
 */
#include "purchases/PurchaseOption.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using Source = PurchaseOption::Source;

// Leaves metadata unset, so the candidate stays plain unless its id also has an indexed nudge. The
// subtitle is built from the id: "kind" gives "sub kind" in the field checks.
CommerceCandidateOption candidate(const QString& id, const QString& label, double confidence = 0.5)
{
    CommerceCandidateOption c;
    c.id = id;
    c.label = label;
    c.subtitle = "sub " + id;
    c.confidence = confidence;
    return c;
}

// A candidate that stands for a network purchase by its kind.
CommerceCandidateOption nudgeCandidate(const QString& id, const QString& label)
{
    CommerceCandidateOption c = candidate(id, label, 0.4);
    c.metadata = CommerceCandidateMetadata{};
    c.metadata->kind = QString(CommerceCandidateMetadata::kKindNetworkNudge);
    c.metadata->peerDisplayName = "Ana";
    c.metadata->price = 19;
    c.metadata->merchantDomain = "shop.test";
    return c;
}

CommerceNetworkNudge nudge(const QString& candidateId, const QString& productName, const QString& peer = "Ben")
{
    CommerceNetworkNudge n;
    n.candidateId = candidateId;
    n.productName = productName;
    n.peerDisplayName = peer;
    return n;
}

// A prepared purchase of "Blue Mug" whose best fit is the selected candidate "best".
CommercePrepareResponse prepared()
{
    CommercePrepareResponse reply;
    reply.purchaseSheet.productName = "Blue Mug";
    reply.purchaseSheet.merchantDomain = "shop.test";
    reply.purchaseSheet.selectedProductCandidateId = "best";
    reply.purchaseSheet.confidence = 0.7;
    reply.purchaseSheet.productCandidates = QList<CommerceCandidateOption>{};
    return reply;
}

// Returns a reference into the reply, so assigning or appending changes the reply itself. The
// optional must hold a list, which prepared() provides; after a reset() this dereference would be
// undefined behaviour.
QList<CommerceCandidateOption>& candidates(CommercePrepareResponse& reply)
{
    return *reply.purchaseSheet.productCandidates;
}

void addNudge(CommercePrepareResponse& reply, const CommerceNetworkNudge& n)
{
    // The list is created with the first nudge, so a reply without nudges keeps the optional unset
    // and options() is run on that case too.
    if (!reply.networkNudges)
        reply.networkNudges = QList<CommerceNetworkNudge>{};
    reply.networkNudges->append(n);
}

// "b:best", "c:p", "n:x" per option, in list order.
QStringList shape(const QList<PurchaseOption>& options)
{
    QStringList out;
    for (const PurchaseOption& o : options)
        out.append(QString(o.source == Source::bestFit ? "b" : o.source == Source::candidate ? "c" : "n") + ":" + o.id);
    return out;
}

TEST(PurchaseOptions, TheListFromOnePrepareReply)
{
    struct Row {
        const char* name;
        std::function<void(CommercePrepareResponse&)> change;
        QStringList expected;
    };
    const QList<Row> rows = {
        {"an empty product name with nothing else",
         [](CommercePrepareResponse& r) {
             r.purchaseSheet.productName.clear();
             r.purchaseSheet.productCandidates.reset();
         },
         {}},
        {"nudges come two up front and the rest after the candidates",
         [](CommercePrepareResponse& r) {
             // The candidate y has an indexed nudge below and x is a nudge by its kind, so both
             // leave the candidate group. Sorted by id with the unmatched z, they give x, y, z:
             // two go ahead of p and q, and z comes after.
             candidates(r) = {candidate("p", "Plate"), candidate("y", "Bowl"), candidate("q", "Cup"),
                              nudgeCandidate("x", "Jug")};
             addNudge(r, nudge("y", "Bowl"));
             addNudge(r, nudge("z", "Vase"));
         },
         {"b:best", "n:x", "n:y", "c:p", "c:q", "n:z"}},
        {"eight at most: the sixth candidate and the third nudge fall off",
         [](CommercePrepareResponse& r) {
             // One best fit, two leading nudges and five candidates already make eight, so c6
             // finds no place, and neither does n3, which would follow the candidates.
             for (const char* id : {"c1", "c2", "c3", "c4", "c5", "c6"})
                 candidates(r).append(candidate(id, QString("Item ") + id));
             for (const char* id : {"n1", "n2", "n3"})
                 addNudge(r, nudge(id, QString("Gift ") + id));
         },
         {"b:best", "n:n1", "n:n2", "c:c1", "c:c2", "c:c3", "c:c4", "c:c5"}},
        {"the best fit's title in other case or spacing is left out, unless a nudge or split by a tab",
         [](CommercePrepareResponse& r) {
             // Case, outer spaces and runs of spaces are ignored when a label is compared with
             // "Blue Mug". A tab is not treated as such a space, so that label counts as another
             // title.
             candidates(r) = {candidate("case", "BLUE MUG"), candidate("runs", "  blue   Mug "),
                              nudgeCandidate("nudge", "blue mug"), candidate("tab", "Blue\tMug")};
         },
         {"b:best", "n:nudge", "c:tab"}},
        {"the best fit's id is left out, as a nudge too, and its indexed nudge is not added",
         [](CommercePrepareResponse& r) {
             // The label differs from the best fit's title, so the matching id alone is what drops
             // this candidate.
             candidates(r) = {nudgeCandidate("best", "Other")};
             addNudge(r, nudge("best", "Other"));
         },
         {"b:best"}},
        {"a nudge with an empty product name is not indexed",
         [](CommercePrepareResponse& r) {
             candidates(r) = {candidate("e", "Plate")};
             // With its nudge ignored, e stays a plain candidate; f has no candidate behind it, so
             // it vanishes from the list.
             addNudge(r, nudge("e", ""));
             addNudge(r, nudge("f", ""));
         },
         {"b:best", "c:e"}},
        {"an empty id or label leaves a candidate out",
         [](CommercePrepareResponse& r) {
             candidates(r) = {candidate("", "Plate"), candidate("l", "")};
         },
         {"b:best"}},
        {"without a selected id the best fit is the first candidate that is not a nudge",
         [](CommercePrepareResponse& r) {
             // An empty id counts as no selection. The fallback passes over the nudge n and takes
             // "first", which is then not repeated among the candidates.
             r.purchaseSheet.selectedProductCandidateId = "";
             candidates(r) = {nudgeCandidate("n", "Jug"), candidate("first", "Plate"), candidate("second", "Cup")};
         },
         {"b:first", "n:n", "c:second"}},
        {"without a selected id or a plain candidate there is no best fit",
         [](CommercePrepareResponse& r) {
             // The product name is still "Blue Mug", so a name by itself does not make a best fit.
             r.purchaseSheet.selectedProductCandidateId.reset();
             candidates(r) = {nudgeCandidate("n", "Jug")};
         },
         {"n:n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommercePrepareResponse reply = prepared();
        row.change(reply);
        EXPECT_EQ(shape(PurchaseOption::options(reply)), row.expected);
    }
}

TEST(PurchaseOptions, FieldsOfEachSource)
{
    CommercePrepareResponse reply = prepared();
    reply.purchaseSheet.merchantName = "Shop";
    reply.purchaseSheet.lastPrice = 11.5;
    reply.purchaseSheet.lastPriceCurrency = "EUR";
    reply.buyerFitSummary = CommerceBuyerFitSummary{};
    reply.buyerFitSummary->label = "Your usual";
    reply.buyerFitSummary->confidence = 0.9;
    reply.buyerFitSummary->reasons = {"one", "two", "three", "four"};
    CommerceCandidateOption plain = candidate("p", "Plate", 0.6);
    // Metadata with a price and a currency does not make a nudge of p. Its empty merchant domain
    // has to come out as no merchant text at all, not as an empty string.
    plain.metadata = CommerceCandidateMetadata{};
    plain.metadata->price = 4;
    plain.metadata->currency = "gbp";
    plain.metadata->merchantDomain = "";
    candidates(reply) = {plain, candidate("twice", "Bowl"), nudgeCandidate("kind", "Jug")};
    addNudge(reply, nudge("twice", "Bowl", "Ana"));
    addNudge(reply, nudge("twice", "Bowl", "Ben"));
    CommerceNetworkNudge orphan = nudge("orphan", "Vase");
    orphan.price = 30;
    orphan.merchantDomain = "vases.test";
    addNudge(reply, orphan);

    const QList<PurchaseOption> options = PurchaseOption::options(reply);
    // By id the nudges are kind, orphan, twice, so two lead and the third follows p. The assertion
    // also guards the fixed indexes used below.
    ASSERT_EQ(shape(options), (QStringList{"b:best", "n:kind", "n:orphan", "c:p", "n:twice"}));

    const PurchaseOption& best = options[0];
    EXPECT_EQ(best.title, "Blue Mug");
    EXPECT_EQ(best.subtitle, "Your usual");
    EXPECT_EQ(best.priceText, "€11.50");
    EXPECT_EQ(best.merchantText, "Shop");
    EXPECT_EQ(best.confidence, 0.9);
    EXPECT_EQ(best.reasons, (QStringList{"one", "two", "three"}));
    EXPECT_FALSE(best.nudge);

    const PurchaseOption& byKind = options[1];
    ASSERT_TRUE(byKind.nudge);
    EXPECT_EQ(byKind.nudge->peerDisplayName, "Ana");
    EXPECT_EQ(byKind.nudge->productName, "Jug");
    EXPECT_EQ(byKind.subtitle, "sub kind");
    EXPECT_EQ(byKind.confidence, 0.4);
    EXPECT_EQ(byKind.priceText, "$19");
    EXPECT_EQ(byKind.merchantText, "shop.test");

    const PurchaseOption& orphanOption = options[2];
    // No candidate stands behind this nudge, so the title is its product name, and subtitle and
    // confidence fall back to empty and 0.
    EXPECT_EQ(orphanOption.title, "Vase");
    EXPECT_EQ(orphanOption.subtitle, "");
    EXPECT_EQ(orphanOption.confidence, 0);
    EXPECT_EQ(orphanOption.priceText, "$30");
    EXPECT_EQ(orphanOption.merchantText, "vases.test");

    const PurchaseOption& candidateOption = options[3];
    EXPECT_EQ(candidateOption.priceText, "£4");
    EXPECT_EQ(candidateOption.merchantText, std::nullopt);
    EXPECT_EQ(candidateOption.confidence, 0.6);
    EXPECT_TRUE(candidateOption.reasons.isEmpty());

    // Of two nudges for one candidate, the later one is attached.
    ASSERT_TRUE(options[4].nudge);
    EXPECT_EQ(options[4].nudge->peerDisplayName, "Ben");

    // Without a summary the sheet's confidence holds, and the current price wins over the last one.
    reply.buyerFitSummary.reset();
    // The last price's EUR is still set, yet "$12" is expected: the current price does not borrow
    // that currency and falls to the dollar default.
    reply.purchaseSheet.currentPrice = 12;
    reply.purchaseSheet.merchantName.clear();
    const PurchaseOption plainBest = PurchaseOption::options(reply).at(0);
    EXPECT_EQ(plainBest.subtitle, "");
    EXPECT_EQ(plainBest.confidence, 0.7);
    EXPECT_EQ(plainBest.priceText, "$12");
    EXPECT_EQ(plainBest.merchantText, "shop.test");
    EXPECT_TRUE(plainBest.reasons.isEmpty());
}

TEST(PurchaseOptions, NudgesSortByScalarsNotUtf16Units)
{
    CommercePrepareResponse reply = prepared();
    // In UTF-16 the emoji starts with the surrogate D83D, which is below FF21, so comparing units
    // would put it ahead of the fullwidth letter. Comparing code points puts FF21 before 1F600.
    const QString emoji = QString::fromUtf8("\U0001F600 cup");
    const QString fullwidth = QString::fromUtf8("\uFF21 cup");
    for (const QString& id : {emoji, fullwidth, QString("a"), QString("B")})
        addNudge(reply, nudge(id, "Gift " + id));
    EXPECT_EQ(shape(PurchaseOption::options(reply)),
              (QStringList{"b:best", "n:B", "n:a", "n:" + fullwidth, "n:" + emoji}));
}

TEST(PurchaseOptions, NudgeFromACandidate)
{
    EXPECT_FALSE(PurchaseOption::nudgeFrom(candidate("c", "Plate")));
    CommerceCandidateOption c = candidate("c", "Plate");
    c.metadata = CommerceCandidateMetadata{};
    // No kind is set and a nudge still comes out, so the kind is not the sole mark of one. The
    // missing peer name is filled with "A connection".
    c.metadata->nudgeReason = "bought twice";
    c.metadata->brand = "Acme";
    c.metadata->productUrl = "https://shop.test/p";
    const auto n = PurchaseOption::nudgeFrom(c);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->candidateId, "c");
    EXPECT_EQ(n->peerDisplayName, "A connection");
    EXPECT_EQ(n->productName, "Plate");
    EXPECT_EQ(n->reason, "bought twice");
    EXPECT_EQ(n->brand, "Acme");
    EXPECT_EQ(n->productUrl, "https://shop.test/p");
    EXPECT_FALSE(n->price);
}

// Whole amounts lose their decimals and others get two. A missing currency means dollars, an empty
// one leaves the bare number, and one without a known symbol is put in front as written. 0.125 is
// exact in binary, so it is a true tie and goes to the even 0.12.
TEST(PurchaseOptions, PriceText)
{
    const struct {
        std::optional<double> amount;
        std::optional<QString> currency;
        std::optional<QString> text;
    } rows[] = {
        {25, "usd", "$25"},
        {24.99, std::nullopt, "$24.99"},
        {12.5, "chf", "chf 12.50"},
        {3, "", "3"},
        {1999, "INR", QString::fromUtf8("₹1999")},
        {2.5, std::nullopt, "$2.50"},
        {-2.5, "eur", QString::fromUtf8("€-2.50")},
        {0.125, "GBP", QString::fromUtf8("£0.12")},
        {std::nullopt, "USD", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        // Far past any 64-bit integer, still digits.
        {1e20, std::nullopt, "$100000000000000000000"},
        {-1e20, "", "-100000000000000000000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.amount.value_or(-1));
        EXPECT_EQ(PurchaseOption::priceTextFor(row.amount, row.currency), row.text);
    }
}

} // namespace
} // namespace orvane
