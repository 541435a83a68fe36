/*
 * Condenses a group of cards into a plain value and shows that value as one drawer row. The two
 * factories join the cards' names, take the meta line from the first card and give each card a
 * basket item with a callback that removes it through the engine. The widget lays out the model
 * once, in its constructor. Buying hands the items to the basket sheet, callbacks included, while
 * dismissing runs the callbacks one after another.
 */
#include "purchases/BasketDrawerRow.h"

#include "engine/EngineClient.h"
#include "purchases/CartGlyphTile.h"
#include "purchases/DrawerRowParts.h"
#include "purchases/DrawerSections.h"
#include "sheets/BasketPresentation.h"
#include "uikit/AvatarView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVParagraph.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace orvane {

using namespace DrawerRowParts;

namespace {

} // namespace

// The title has only a plural form, so the group should hold at least two cards: three give "3
// things on your list". The avatar and excerpt stay unset, which makes the row draw the cart tile
// and skip the excerpt line.
BasketRowModel BasketRowModel::racks(const QList<RackCard>& cards, EngineClient& engine, const QDateTime& now)
{
    BasketRowModel model;
    model.title = QString::number(cards.size()) + QStringLiteral(" things on your list");
    QStringList names;
    // The callbacks travel with copies of the model and can outlive the engine. The guarded
    // pointer turns a late call into a no-op.
    const QPointer<EngineClient> client(&engine);
    for (const RackCard& card : cards) {
        names.append(card.productQuery.isEmpty() ? card.text : card.productQuery);
        // The card is captured by value because the callback runs long after the loop's reference
        // has ended.
        model.basket.append(BasketItem{card.asSuggestion(), [client, card] {
                                           if (client)
                                               client->dismissRackCard(card);
                                       }});
    }
    model.items = BasketPresentation::joinedNames(names);
    // first() must not be called on an empty list; an empty group just leaves the meta line blank.
    if (!cards.isEmpty()) {
        const RackCard& first = cards.first();
        QStringList meta{compactAge(first.createdAtMs, now)};
        if (const QString source = sourceLabel(first.source); !source.isEmpty())
            meta.append(source);
        // Joining puts the separator only between parts, so a card without a source label shows
        // its age alone.
        model.meta = meta.join(kDrawerSeparator);
    }
    return model;
}

// Works like racks, but names come from the card text alone and removal goes through the engine's
// basket-specific dismissal for ask cards.
BasketRowModel BasketRowModel::asks(const QList<AskCard>& cards, EngineClient& engine, const QDateTime& now)
{
    BasketRowModel model;
    model.title = BasketPresentation::askBasketTitle(cards);
    QStringList names;
    const QPointer<EngineClient> client(&engine);
    for (const AskCard& card : cards) {
        names.append(card.text);
        model.basket.append(BasketItem{card.asSuggestion(), [client, card] {
                                           if (client)
                                               client->dismissAskCardFromBasket(card);
                                       }});
    }
    model.items = BasketPresentation::joinedNames(names);
    if (!cards.isEmpty()) {
        const AskCard& first = cards.first();
        model.excerpt = first.excerpt;
        model.meta = askMeta(first, now);
        // An empty name still gets an avatar: the basket came from a person, not from the list.
        model.avatar = askWho(first);
    }
    return model;
}

void BasketRowModel::buy() const
{
    BasketPurchaseSheetController::shared()->show(basket, title);
}

void BasketRowModel::dismissAll() const
{
    // A copy: a removal changes the engine's lists, and the drawer may rebuild this row meanwhile.
    const QList<BasketItem> items = basket;
    // The callback may be unset, and calling an empty std::function throws, so such items are
    // passed over.
    for (const BasketItem& item : items) {
        if (item.remove)
            item.remove();
    }
}

// The argument has been moved from by the time the body runs, so everything below reads m_model.
BasketDrawerRow::BasketDrawerRow(BasketRowModel model, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(model))
{
    // The cast gives both branches of the conditional one common pointer type. The test is for
    // presence, not for text, so an empty name still selects the avatar.
    QWidget* tile = m_model.avatar
                        ? static_cast<QWidget*>(new AvatarView(*m_model.avatar, OVPalette::contextGroup(), 26))
                        : new CartGlyphTile(26);
    auto* content = new QWidget();
    QVBoxLayout* column = tileBesideColumn(*content, tile);
    column->addWidget(lines(m_model.title, OVFonts::sans(13), OVPalette::ink(), 1));
    column->addWidget(lines(m_model.items, OVFonts::sans(11), OVPalette::inkSecondary(), 3));
    if (const auto excerpt = excerptLine(m_model.excerpt))
        column->addWidget(lines(*excerpt, OVFonts::sans(11), OVPalette::inkMuted(), 2));

    const ButtonPair buttons = buttonPair(QStringLiteral("Buy…"), QStringLiteral("Dismiss"));
    m_buy = buttons.primary;
    m_dismiss = buttons.outline;
    column->addLayout(bottomLine(lines(m_model.meta, OVFonts::sans(11), OVPalette::inkMuted(), 1), buttons.group));
    connect(m_buy, &QAbstractButton::clicked, this, &BasketDrawerRow::buy);
    connect(m_dismiss, &QAbstractButton::clicked, this, &BasketDrawerRow::dismissAll);

    m_row = fillWithHoverRow(*this, content, [this] { buy(); }, {}, {buttons.group});
}

void BasketDrawerRow::buy()
{
    // Works on a local copy, so the title and items stay valid even if the row goes away during
    // the call.
    const BasketRowModel model = m_model;
    model.buy();
}

void BasketDrawerRow::dismissAll()
{
    // This copy keeps the model itself alive while removals may delete the row. The copy inside
    // the model's own dismissAll covers callers that run it on a model they do not hold.
    const BasketRowModel model = m_model;
    model.dismissAll();
}

QMenu* BasketDrawerRow::makeContextMenu()
{
    return contextMenu(
        {{QStringLiteral("Buy…"), [this] { buy(); }}, {QStringLiteral("Dismiss all"), [this] { dismissAll(); }}}, this);
}

void BasketDrawerRow::contextMenuEvent(QContextMenuEvent* event)
{
    // exec blocks until the menu closes, and the menu is freed right after it.
    std::unique_ptr<QMenu> menu(makeContextMenu());
    menu->exec(event->globalPos());
}

} // namespace orvane
