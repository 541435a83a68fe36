/*
 * Exercises the drawer row that stands for several purchase cards at once. Cards made by rack()
 * and ask(), aged against kRowNow, go through BasketRowModel::racks or asks into one model: the
 * texts to draw plus a basket of items, each pairing a suggestion with a callback that removes its
 * card. BasketDrawerRow then draws that model. The first two tests compare the model with the
 * drawn paragraphs; the last two press buttons and menu entries and read what reached the
 * fixture's fake network and fake basket window.
 */
#include "purchases/BasketDrawerRow.h"
#include "purchases/CartGlyphTile.h"

#include "uikit/AvatarView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVParagraph.h"

#include "DrawerRowFixture.h"
#include "QtPrinters.h"
#include "engine/Suggestion.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;

RackCard rack(const QString& id, const QString& query, const QString& source = QStringLiteral("search"))
{
    RackCard card;
    card.suggestionId = id;
    card.groupId = QStringLiteral("jot-1");
    card.text = QStringLiteral("Text of ") + id;
    card.productQuery = query;
    card.quantity = 1;
    card.source = source;
    // Five minutes before kRowNow, which the tests read back as "5m" in the meta line.
    card.createdAtMs = kRowNow.toMSecsSinceEpoch() - 5 * kMinuteMs;
    return card;
}

AskCard ask(const QString& id, const QString& text, const QString& person = QStringLiteral("Sam Lee"),
            const QString& excerpt = {})
{
    AskCard card;
    card.suggestionId = id;
    card.groupId = QStringLiteral("msg-1");
    card.text = text;
    card.personName = person;
    card.platform = QStringLiteral("whatsapp");
    card.excerpt = excerpt;
    card.askedAtMs = kRowNow.toMSecsSinceEpoch() - 3 * 60 * kMinuteMs;
    return card;
}

// The texts the row draws, top to bottom.
QStringList paragraphs(const QWidget& row)
{
    // findChildren follows the order of the object tree, not the geometry, so the row has to
    // create its paragraphs from top to bottom for the comparisons to hold.
    QStringList out;
    for (const OVParagraph* p : row.findChildren<OVParagraph*>())
        out.append(p->text());
    return out;
}

QStringList suggestionIDs(const QList<BasketItem>& items)
{
    QStringList ids;
    for (const BasketItem& item : items)
        ids.append(item.suggestion.id);
    return ids;
}

class BasketDrawerRowTest : public DrawerRowFixture {};

TEST_F(BasketDrawerRowTest, ARackBasketIsNamedForTheListAndShowsTheCartTile)
{
    // r2 has no query, so the items line falls back to its text. The two sources differ to show
    // whose counts: spotlight, the first card's, gives "Shortcut", and r2's search leaves no
    // trace.
    const QList<RackCard> cards{rack("r1", "coffee filters", "spotlight"), rack("r2", QString())};
    const BasketRowModel model = BasketRowModel::racks(cards, *client, kRowNow);
    EXPECT_EQ(model.title, QStringLiteral("2 things on your list"));
    EXPECT_EQ(model.items, QStringLiteral("coffee filters and Text of r2"));
    EXPECT_EQ(model.excerpt, QString());
    EXPECT_EQ(model.meta, QStringLiteral("5m · Shortcut"));
    // No value at all goes with the cart tile; an ask basket without a person has an empty string
    // here instead and still gets an avatar.
    EXPECT_EQ(model.avatar, std::nullopt);
    EXPECT_EQ(suggestionIDs(model.basket), (QStringList{"r1", "r2"}));
    EXPECT_EQ(model.basket.first().suggestion.encode(), (QJsonObject{{"id", "r1"},
                                                                     {"group_id", "jot-1"},
                                                                     {"action_type", "purchase_product"},
                                                                     {"target_app", "email"},
                                                                     {"text", "Text of r1"},
                                                                     {"score", 1.0},
                                                                     {"context", "[RACK] coffee filters"},
                                                                     {"type", "suggestion"}}));

    BasketDrawerRow row(model);
    EXPECT_NE(row.findChild<CartGlyphTile*>(), nullptr);
    EXPECT_EQ(row.findChild<AvatarView*>(), nullptr);
    EXPECT_EQ(paragraphs(row), (QStringList{model.title, model.items, model.meta})) << "no excerpt line";

    // With the unsourced card first the label is dropped, not borrowed from the spotlight card
    // behind it.
    RackCard unsourced = rack("r3", "x", QString());
    EXPECT_EQ(BasketRowModel::racks({unsourced, cards.first()}, *client, kRowNow).meta, QStringLiteral("5m"));
}

TEST_F(BasketDrawerRowTest, AnAskBasketIsNamedForThePersonAndQuotesTheMessage)
{
    const struct {
        const char* name;
        // The first card alone names the person: Ana on a2 is ignored, and when a1 has an empty
        // name the title says "your message" although a2 is from Sam Lee. The blank text of a3 is
        // left out of the items line, yet a3 still counts towards the 3 in the title.
        QList<AskCard> cards;
        QString title;
        std::optional<QString> avatar;
        QStringList drawn;
    } cases[] = {
        {"named, with an excerpt",
         {ask("a1", "Oat milk", "Sam Lee", "grab oat milk and bread?"), ask("a2", "Bread", "Ana")},
         "2 things from Sam Lee",
         "Sam Lee",
         {"2 things from Sam Lee", "Oat milk and Bread", "“grab oat milk and bread?”", "Sam Lee · WhatsApp · 3h"}},
        {"unnamed, no excerpt",
         {ask("a1", "Oat milk", ""), ask("a2", "Bread"), ask("a3", " ")},
         "3 things from your message",
         "",
         {"3 things from your message", "Oat milk and Bread", "WhatsApp · 3h"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BasketRowModel model = BasketRowModel::asks(c.cards, *client, kRowNow);
        EXPECT_EQ(model.title, c.title);
        EXPECT_EQ(model.avatar, c.avatar);
        EXPECT_EQ(suggestionIDs(model.basket).size(), c.cards.size());
        EXPECT_EQ(model.basket.first().suggestion.encode(), c.cards.first().asSuggestion().encode());
        BasketDrawerRow row(model);
        EXPECT_EQ(paragraphs(row), c.drawn);
        ASSERT_NE(row.findChild<AvatarView*>(), nullptr) << "an avatar, even with an empty name";
        EXPECT_EQ(row.findChild<CartGlyphTile*>(), nullptr);
    }
}

TEST_F(BasketDrawerRowTest, DismissAllRemovesEachCardOnceInOrder)
{
    // r2 stands before r1 so that sorting by id would show up in the request order.
    const QList<RackCard> racks{rack("r2", "b"), rack("r1", "a")};
    // "keep" is pending in the client but not in the row, so it has to survive the dismissal.
    client->setPendingRackCards(racks + QList<RackCard>{rack("keep", "c")});
    const QList<AskCard> asks{ask("a2", "Bread"), ask("a1", "Milk")};
    client->setPendingAskCards(asks);

    BasketDrawerRow rackRow(BasketRowModel::racks(racks, *client, kRowNow));
    rackRow.dismissButton()->click();
    BasketDrawerRow askRow(BasketRowModel::asks(asks, *client, kRowNow));
    std::unique_ptr<QMenu> menu(askRow.makeContextMenu());
    EXPECT_EQ(menuTitles(*menu), (QStringList{"Buy…", "Dismiss all"}));
    ASSERT_TRUE(triggerEntry(*menu, "Dismiss all"));

    EXPECT_EQ(sent(), (QStringList{"POST /api/v1/dismiss/r2", "POST /api/v1/dismiss/r1", "POST /api/v1/dismiss/a2",
                                   "POST /api/v1/dismiss/a1"}));
    // No dismissal has been answered yet, so the cards leave the pending lists without waiting for
    // the server's reply.
    ASSERT_EQ(client->pendingRackCards().size(), 1);
    EXPECT_EQ(client->pendingRackCards().first().suggestionId, QStringLiteral("keep"));
    EXPECT_TRUE(client->pendingAskCards().isEmpty());
    // An ask line's removal fails with the dismissal's sentence.
    ASSERT_TRUE(net->answer("POST", "/api/v1/dismiss/a1", 500));
    FakePipeline::settle();
    EXPECT_EQ(client->askActionError(), EngineClient::kDismissFailed);

    QStringList order;
    // Hand-made items show dismissAll running each callback once, in basket order. The callbacks
    // capture id by value because the loop variable is gone by the time they run.
    BasketRowModel counted;
    for (const char* id : {"x", "y", "z"})
        counted.basket.append(BasketItem{Suggestion{}, [&order, id] { order.append(QString::fromLatin1(id)); }});
    counted.dismissAll();
    EXPECT_EQ(order, (QStringList{"x", "y", "z"}));
}

TEST_F(BasketDrawerRowTest, BuyShowsTheBasketSheetWithTheItemsAndTheTitle)
{
    const QList<RackCard> cards{rack("r1", "a"), rack("r2", "b")};
    BasketDrawerRow row(BasketRowModel::racks(cards, *client, kRowNow));
    row.buyButton()->click();
    std::unique_ptr<QMenu> menu(row.makeContextMenu());
    ASSERT_TRUE(triggerEntry(*menu, "Buy…"));
    ASSERT_EQ(windows.basket->shown.size(), 2);
    for (const auto& shown : windows.basket->shown) {
        EXPECT_EQ(shown.title, QStringLiteral("2 things on your list"));
        EXPECT_EQ(suggestionIDs(shown.items), (QStringList{"r1", "r2"}));
    }
    // Removing r2's line sends one dismissal, and the exact list shows that opening the two sheets
    // sent none.
    windows.basket->shown.first().items.last().remove();
    EXPECT_EQ(sent(), QStringList{"POST /api/v1/dismiss/r2"}) << "the sheet's lines remove their own cards";
}

} // namespace
} // namespace orvane
