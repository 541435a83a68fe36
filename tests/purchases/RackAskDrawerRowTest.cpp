/*
 * Tests single rack and ask rows of the purchases drawer against the fixture's fake network and
 * fake buyer window. A card goes into a row built at the fixed kRowNow, a button, menu entry or
 * direct call acts on it, and the result is read from the requests sent, the client's pending
 * lists or the buyer openings recorded. What a row says about an earlier order comes from the mark
 * on the card and from a local ledger, joined by EarlierOrder::forCard. The last test works
 * without the fixture on the process-wide client and clears its rack cards when done.
 */
#include "checkout/ExecutorOrderLedger.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/AskDrawerRow.h"
#include "purchases/OutreachDrawerRow.h"
#include "purchases/RackDrawerRow.h"
#include "shell/ShellServices.h"

#include "uikit/OVButtonStyles.h"
#include "uikit/OVHoverRow.h"

#include "DrawerRowFixture.h"
#include "QtPrinters.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Control = RackDrawerRow::FindUsedControl;

const QString kStart = QStringLiteral("/api/v1/commerce/outreach");
const QString kAgentStatus = QStringLiteral("/api/v1/commerce/executor/status");

// Each card sits in a group of its own, "g-r1" for "r1". Passing an empty query leaves the row
// with only the text to search for, which the find-used and buyer tests rely on.
RackCard rack(const QString& id, const QString& query = QStringLiteral("standing desk"))
{
    RackCard card;
    card.suggestionId = id;
    card.groupId = QStringLiteral("g-") + id;
    card.text = QStringLiteral("A standing desk for the study, oak if they have it");
    card.productQuery = query;
    card.quantity = 1;
    card.currency = QStringLiteral("USD");
    card.source = QStringLiteral("spotlight");
    card.createdAtMs = kRowNow.toMSecsSinceEpoch() - 5 * kMinuteMs;
    return card;
}

// Asked 40 minutes before kRowNow, so the row's age never depends on the real clock.
AskCard ask(const QString& id)
{
    AskCard card;
    card.suggestionId = id;
    card.groupId = QStringLiteral("g-") + id;
    card.text = QStringLiteral("Oat milk for the weekend");
    card.personName = QStringLiteral("Elena Rossi");
    card.platform = QStringLiteral("imessage");
    card.excerpt = QStringLiteral("can you grab oat milk on your way back?");
    card.askedAtMs = kRowNow.toMSecsSinceEpoch() - 40 * kMinuteMs;
    return card;
}

// Encoded as the body of the reply to an outreach start.
OutreachRecord started(const QString& platform)
{
    OutreachRecord record;
    record.outreachId = QStringLiteral("o1");
    record.platform = platform;
    record.query = QStringLiteral("standing desk");
    record.status = QStringLiteral("searching");
    return record;
}

// A row without a find-used menu returns null, which reads here as no entries and so compares
// equal to an empty expected list.
QStringList texts(const QMenu* menu)
{
    return menu ? menuTitles(*menu) : QStringList();
}

class RackAskDrawerRowTest : public DrawerRowFixture {
protected:
    // Builds a row with no earlier order; the tests about orders construct theirs directly with
    // the fourth argument. The row works on *client, so it must not outlive the fixture.
    std::unique_ptr<RackDrawerRow> rackRow(const RackCard& card)
    {
        return std::make_unique<RackDrawerRow>(card, *client, kRowNow);
    }

    // Keeps order and duplicates, so a second card with the same id would show up in a comparison.
    QStringList rackIDs() const
    {
        QStringList ids;
        for (const RackCard& card : client->pendingRackCards())
            ids.append(card.suggestionId);
        return ids;
    }
};

// The marketplace flag does nothing alone: without contactSeller there is no control. With
// contactSeller only Craigslist is left, so the control is a plain button that starts at once.
// With both flags there is a choice to make and the control becomes a menu. The context menu lists
// the same choices between "Buy…" and "Remove".
TEST_F(RackAskDrawerRowTest, FindUsedFollowsTheTwoFlags)
{
    const QString craigslist = QStringLiteral("Find used on Craigslist");
    const QString facebook = QStringLiteral("Find used on Facebook Marketplace");
    const struct {
        bool contactSeller;
        bool marketplace;
        Control control;
        QStringList choices;  // the control's menu
        QStringList menu;     // the row's context menu
        const char* platform; // what the control starts with; none for a menu or no control
    } cases[] = {
        {false, false, Control::none, {}, {"Buy…", "Remove"}, nullptr},
        {false, true, Control::none, {}, {"Buy…", "Remove"}, nullptr},
        {true, false, Control::button, {}, {"Buy…", craigslist, "Remove"}, "craigslist"},
        {true,
         true,
         Control::menu,
         {"On Craigslist", "On Facebook Marketplace"},
         {"Buy…", craigslist, facebook, "Remove"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.contactSeller << c.marketplace);
        EXPECT_EQ(RackDrawerRow::findUsedControl(c.contactSeller, c.marketplace), c.control);
        // The row follows the flags as they change under it.
        client->setContactSellerAvailable(!c.contactSeller);
        client->setMarketplaceAvailable(!c.marketplace);
        // Built while both flags hold the opposite of the case's values. In the last case, for
        // example, the row begins with no control and must end with a menu, so a row that read the
        // flags only when constructed would fail.
        auto row = rackRow(rack("r1"));
        client->setContactSellerAvailable(c.contactSeller);
        client->setMarketplaceAvailable(c.marketplace);

        OVButton* control = row->findUsedButton();
        EXPECT_EQ(control != nullptr, c.control != Control::none);
        EXPECT_EQ(texts(row->findUsedMenu()), c.choices);
        // makeContextMenu() hands the menu to its caller, so the test has to own it.
        std::unique_ptr<QMenu> menu(row->makeContextMenu());
        EXPECT_EQ(menuTitles(*menu), c.menu);
        for (OVButton* button : row->findChildren<OVButton*>()) {
            if (button->text() == QLatin1String("Find used")) {
                // The row is never shown, so isVisible() would be false for each button.
                // isHidden() tells whether the button itself was hidden, which is what matters
                // here.
                EXPECT_EQ(!button->isHidden(), button == control) << "only the current control is shown";
            }
        }
        if (c.platform) {
            control->click();
            // Must stop the test on a mismatch, since the next line takes the last call and reads
            // its body.
            ASSERT_EQ(net->calls("POST", kStart).size(), 1);
            EXPECT_EQ(net->calls().last().body->value("platform"), QJsonValue(c.platform));
            // A new pipeline starts with an empty call log, so the click made here doesn't count
            // towards a later case.
            net = std::make_unique<FakePipeline>(*client);
        }
    }
}

TEST_F(RackAskDrawerRowTest, FindUsedSendsTheShortenedQueryAndACapOnlyWhenThereIsOne)
{
    client->setContactSellerAvailable(true);
    client->setMarketplaceAvailable(true);
    RackCard capped = rack("r1");
    capped.priceCap = 150;
    RackCard fromText = rack("r2", QString());
    // The messy spacing and the run of 130 x's exercise both halves of the shortening: spaces and
    // the line break collapse to single spaces, and the long last word is dropped whole, leaving
    // "an oak standing desk".
    fromText.text = QStringLiteral("  an   oak\nstanding desk ") + QString(130, u'x');
    const struct {
        const char* name;
        RackCard card;
        const char* entry;
        QJsonObject body;
    } cases[] = {
        {"capped, Facebook",
         capped,
         "On Facebook Marketplace",
         {{"query", "standing desk"}, {"platform", "facebook"}, {"price_cap", 150}}},
        {"no query, no cap",
         fromText,
         "On Craigslist",
         {{"query", outreachQuery(fromText.text)}, {"platform", "craigslist"}}},
    };
    for (const auto& c : cases) {
        auto row = rackRow(c.card);
        ASSERT_TRUE(triggerEntry(*row->findUsedMenu(), QString::fromUtf8(c.entry))) << c.name;
        EXPECT_EQ(net->calls().last().target, kStart) << c.name;
        // Compares the whole body, so a card without a cap must leave "price_cap" out; sending it
        // as null or 0 would fail.
        EXPECT_EQ(net->calls().last().body, c.body) << c.name;
    }
    // The expected body above is made with outreachQuery() itself, so this literal is what
    // actually pins the shortened text.
    EXPECT_EQ(outreachQuery(fromText.text), QStringLiteral("an oak standing desk"));
}

TEST_F(RackAskDrawerRowTest, OnlyASuccessfulStartRefreshesTheSellers)
{
    client->setContactSellerAvailable(true);
    // Both replies carry the same valid record, so only the status can decide whether the sellers
    // are fetched again.
    for (const int status : {500, 200}) {
        SCOPED_TRACE(status);
        net = std::make_unique<FakePipeline>(*client);
        // The row is a temporary and is gone at the end of this statement, before the reply
        // arrives. The refresh after a successful start must therefore not depend on the row still
        // being there.
        rackRow(rack("r1"))->findUsed(QStringLiteral("craigslist"));
        ASSERT_TRUE(net->answer("POST", kStart, status, started("craigslist").encode()));
        FakePipeline::settle();
        EXPECT_EQ(net->calls("GET", kAgentStatus).size(), status == 200 ? 1 : 0);
    }
}

TEST_F(RackAskDrawerRowTest, RemoveTakesEveryRackCardWithTheIdAwayAndSendsOneDismiss)
{
    // Same id as r1 but another query, so the removal has to go by id and not by comparing whole
    // cards: r1, r2, r1 must become just r2.
    RackCard twin = rack("r1", QStringLiteral("desk lamp"));
    client->setPendingRackCards({rack("r1"), rack("r2"), twin});
    // Attached after the list is set, so it counts only what the removal causes. A count of 1
    // means both cards left in a single change.
    QSignalSpy changes(client.get(), &EngineClient::changed);
    auto row = rackRow(rack("r1"));
    std::unique_ptr<QMenu> menu(row->makeContextMenu());
    ASSERT_TRUE(triggerEntry(*menu, "Remove"));
    // Read before any reply is given: the cards go at the click, not when the service confirms.
    EXPECT_EQ(rackIDs(), QStringList{"r2"});
    EXPECT_EQ(changes.count(), 1);
    ASSERT_EQ(sent(), QStringList{"POST /api/v1/dismiss/r1"});
    EXPECT_EQ(net->calls().last().timeout, RequestTimeout::s3);
    EXPECT_TRUE(net->calls().last().retryOnTimeout);
    ASSERT_TRUE(net->answer("POST", "/api/v1/dismiss/r1", 500));
    FakePipeline::settle();
    EXPECT_EQ(rackIDs(), QStringList{"r2"}) << "a failure brings nothing back";
}

TEST_F(RackAskDrawerRowTest, DoneAndDismissGoThroughTheClientsAskActions)
{
    client->setPendingAskCards({ask("a1"), ask("a2")});
    AskDrawerRow row(ask("a1"), *client, kRowNow);
    std::unique_ptr<QMenu> menu(row.makeContextMenu());
    EXPECT_EQ(menuTitles(*menu), (QStringList{"Buy…", "Done", "Dismiss"}));

    ASSERT_TRUE(triggerEntry(*menu, "Done"));
    ASSERT_EQ(sent(), QStringList{"POST /interaction"});
    // "Done" is reported as a "complete" interaction carrying the ask's id, while dismissing posts
    // to a path that ends in the id.
    EXPECT_EQ(net->calls().last().body->value("action"), QJsonValue("complete"));
    EXPECT_EQ(net->calls().last().body->value("suggestion_id"), QJsonValue("a1"));

    AskDrawerRow second(ask("a2"), *client, kRowNow);
    second.dismissButton()->click();
    EXPECT_EQ(sent(), (QStringList{"POST /interaction", "POST /api/v1/dismiss/a2"}));
    // Neither request has been answered yet, so both asks left the list at the click.
    EXPECT_TRUE(client->pendingAskCards().isEmpty());
    // The dismissal's failure sentence is the one the row handed over.
    ASSERT_TRUE(net->answer("POST", "/api/v1/dismiss/a2", 500));
    FakePipeline::settle();
    // Only the dismissal of a2 was answered, and the "Done" for a1 is still open, so the error can
    // come from nowhere else.
    EXPECT_EQ(client->askActionError(), EngineClient::kDismissFailed);
}

// An ask Nembry ordered, by the service's mark, says when and for how much, and offers "Buy again…"; this account's own
// record of a run still going (which knows more) says the order is being placed, never "Ordered" before the store has
// it; one whose spend waits in Link says so and offers the approval. Each only opens the buyer.
TEST_F(RackAskDrawerRowTest, AnOrderedAskSaysWhenAndForHowMuchAndOffersBuyAgain)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    PurchaseTerms terms;
    terms.title = QStringLiteral("Oatly Barista 1L");
    terms.confirmedGrandTotal = QStringLiteral("4.85");
    terms.currency = QStringLiteral("USD");
    ledger.approved(QStringLiteral("user-1"), QStringLiteral("run-2"), QStringLiteral("a2"), terms,
                    kRowNow.toMSecsSinceEpoch() - 86'400'000);
    // An approved run counts as waiting for Link until it is told otherwise. run-2 is told so here
    // and run-4 below is not, and that difference turns "is placing your order" into "Waiting for
    // Link".
    ledger.setAwaitingLink(QStringLiteral("user-1"), QStringLiteral("run-2"), false);
    // Its spend still waits for the user in Link: nothing is ordered, and the row offers the approval.
    ledger.approved(QStringLiteral("user-1"), QStringLiteral("run-4"), QStringLiteral("a4"), terms,
                    kRowNow.toMSecsSinceEpoch() - 86'400'000);
    AskCard marked = ask("a1");
    marked.order = CardOrder{QStringLiteral("run-1"), QStringLiteral("A1"), QStringLiteral("5.40"),
                             QStringLiteral("USD"), kRowNow.toMSecsSinceEpoch() - 2 * 86'400'000};
    // Has both sources at once: the service's mark at 5.40 and the ledger's open run-2 at 4.85.
    // The expected line shows no total and no date, which proves that the open run wins over the
    // mark.
    AskCard both = ask("a2");
    both.order = marked.order;
    const struct {
        AskCard card;
        std::optional<QString> line;
        QString buy;
    } rows[] = {
        {ask("a3"), std::nullopt, QStringLiteral("Buy…")},
        {marked, QStringLiteral("Ordered Feb 28 · $5.40"), QStringLiteral("Buy again…")},
        {both, QStringLiteral("Approved · Nembry is placing your order"), QStringLiteral("Buy another…")},
        {ask("a4"), QStringLiteral("Waiting for Link · $4.85"), QStringLiteral("Approve in Link…")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.card.suggestionId.toStdString());
        const std::optional<EarlierOrder> earlier = EarlierOrder::forCard(row.card.suggestionId,
                                                                          QStringLiteral("user-1"), {row.card}, ledger);
        // The C locale and UTC are passed in so that "Feb 28", two days before kRowNow, reads the
        // same on any machine.
        EXPECT_EQ(earlier ? std::optional(earlier->line(QLocale::c(), QTimeZone::utc())) : std::nullopt, row.line);
        AskDrawerRow shown(row.card, *client, kRowNow, earlier);
        // The line's widget exists only when there is something to say; for a3 the pointer must be
        // null.
        EXPECT_EQ(shown.orderedLine() != nullptr, row.line.has_value());
        EXPECT_EQ(shown.buyButton()->text(), row.buy);
        std::unique_ptr<QMenu> menu(shown.makeContextMenu());
        EXPECT_EQ(menuTitles(*menu).first(), shown.buyButton()->text());
        shown.buyButton()->click();
    }
    // One opening for each of the four rows, including those that say "Buy again…" or "Approve in
    // Link…"; with nothing sent, the click itself places no order.
    EXPECT_EQ(windows.buyer->opened.size(), 4);
    EXPECT_TRUE(sent().isEmpty());
}

// An item the user typed onto the list and Nembry ordered says so the way an ask does, and offers "Buy again…" rather
// than a plain "Buy…".
TEST_F(RackAskDrawerRowTest, AnOrderedListItemSaysSoAndOffersBuyAgain)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    // Nothing is ever written to this ledger, so the line for r1 can come only from the mark on
    // the card.
    ExecutorOrderLedger ledger([disk] { return disk; });
    RackCard marked = rack("r1");
    marked.order = CardOrder{QStringLiteral("run-1"), QStringLiteral("A1"), QStringLiteral("41.04"),
                             QStringLiteral("USD"), kRowNow.toMSecsSinceEpoch() - 2 * 86'400'000};
    const struct {
        RackCard card;
        std::optional<QString> line;
        QString buy;
    } rows[] = {
        {rack("r2"), std::nullopt, QStringLiteral("Buy…")},
        {marked, QStringLiteral("Ordered Feb 28 · $41.04"), QStringLiteral("Buy again…")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.card.suggestionId.toStdString());
        const std::optional<EarlierOrder> earlier = EarlierOrder::forCard(
            row.card.suggestionId, QStringLiteral("user-1"), row.card.order, ledger);
        RackDrawerRow shown(row.card, *client, kRowNow, earlier);
        // Stops the test on a mismatch, because the line is dereferenced just below.
        ASSERT_EQ(shown.orderedLine() != nullptr, row.line.has_value());
        if (row.line) {
            EXPECT_EQ(shown.orderedLine()->text(), *row.line);
        }
        EXPECT_EQ(shown.buyButton()->text(), row.buy);
        std::unique_ptr<QMenu> menu(shown.makeContextMenu());
        EXPECT_EQ(menuTitles(*menu).first(), row.buy);
    }
    // The service's mark comes with the list's poll.
    const auto decoded = RackCard::decode(
        QJsonObject{{"suggestion_id", "r9"},
                    {"group_id", "g"},
                    {"text", "buy socks"},
                    {"product_query", "socks"},
                    {"quantity", 1},
                    {"currency", "USD"},
                    {"purchase_count", 0},
                    {"brand", ""},
                    {"merchant_domain", ""},
                    {"url", ""},
                    {"source", "jot"},
                    {"created_at_ms", 1},
                    {"order", QJsonObject{{"total", "41.04"}, {"currency", "USD"}, {"ordered_at_ms", 5}}}});
    ASSERT_TRUE(decoded.has_value());
    // The order in this reply has only a total, a currency and a time. That has to be enough for a
    // mark, with no run id needed.
    ASSERT_TRUE(decoded->order);
    EXPECT_EQ(decoded->order->total, QStringLiteral("41.04"));
}

// A rack row searches for its product query and falls back to the card's text when that is empty,
// though the suggestion's context is then just "[RACK] " with nothing after it. An ask row
// searches for its text. The source, "rack" or "ask", tells the buyer which kind of row opened it.
TEST_F(RackAskDrawerRowTest, OpenBuyerPassesTheSuggestionQueryAndSource)
{
    RackCard noQuery = rack("r2", QString());
    AskCard gmail = ask("a1");
    gmail.platform = QStringLiteral("gmail");
    const QJsonObject rackSuggestion{{"id", "r1"},
                                     {"group_id", "g-r1"},
                                     {"action_type", "purchase_product"},
                                     {"target_app", "email"},
                                     {"text", rack("r1").text},
                                     {"score", 1.0},
                                     {"context", "[RACK] standing desk"},
                                     {"type", "suggestion"}};

    rackRow(rack("r1"))->openBuyer();
    rackRow(noQuery)->buyButton()->click();
    // The row is a temporary, gone once the call returns, so the checks below read what the fake
    // buyer recorded.
    AskDrawerRow(gmail, *client, kRowNow).openBuyer();
    ASSERT_EQ(windows.buyer->opened.size(), 3);
    const auto& first = windows.buyer->opened.at(0);
    EXPECT_EQ(first.suggestion.encode(), rackSuggestion);
    EXPECT_EQ(first.query, QStringLiteral("standing desk"));
    EXPECT_EQ(first.source, QStringLiteral("rack"));
    EXPECT_EQ(windows.buyer->opened.at(1).query, noQuery.text);
    EXPECT_EQ(windows.buyer->opened.at(1).suggestion.context, QStringLiteral("[RACK] "));
    const auto& third = windows.buyer->opened.at(2);
    // The ask's suggestion must be exactly what asSuggestion() makes of the card; for a Gmail ask
    // the target app in it is "email".
    EXPECT_EQ(third.suggestion.encode(), gmail.asSuggestion().encode());
    EXPECT_EQ(third.suggestion.targetApp, QStringLiteral("email"));
    EXPECT_EQ(third.query, gmail.text);
    EXPECT_EQ(third.source, QStringLiteral("ask"));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(client->pendingRackCards().isEmpty() && client->pendingAskCards().isEmpty());
}

// The purchase search's basket lines remove their cards through the shared client.
TEST(RackDismissWiring, TheShellHookReachesTheSharedClient)
{
    TempHome home;
    EngineClient& shared = EngineClient::shared();
    // Points the shared client at the local machine, so the dismissal never goes to the real
    // service. The checks below don't wait for a reply, since the card leaves the list at once.
    shared.setBaseURL(QStringLiteral("http://127.0.0.1:9"));
    shared.setPendingRackCards({rack("r1"), rack("r2")});
    ShellServices::live().dismissRackCard(rack("r1"));
    ASSERT_EQ(shared.pendingRackCards().size(), 1);
    EXPECT_EQ(shared.pendingRackCards().first().suggestionId, QStringLiteral("r2"));
    // The shared client lives as long as the process, so a card left here would turn up in later
    // tests.
    shared.setPendingRackCards({});
}

} // namespace
} // namespace orvane
