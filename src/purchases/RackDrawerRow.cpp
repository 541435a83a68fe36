/*
 * Shows one card of the "To buy" list and turns clicks on it into work for the buyer window or the
 * engine. Two engine flags decide what "Find used" offers: findUsedControl and menuItems map them
 * to a choice, and the visible button, the accessors and the context menu are derived from the
 * current flags. The buttons, the drop-down and the context menu lead to the same three actions,
 * openBuyer, findUsed and remove. The row edits no list itself.
 */
#include "purchases/RackDrawerRow.h"

#include "buyer/BuyerWindowController.h"
#include "engine/EngineClient.h"
#include "foundation/time/AppTimeZone.h"
#include "purchases/CartGlyphTile.h"
#include "purchases/DrawerRowParts.h"
#include "purchases/DrawerSections.h"
#include "purchases/OutreachDrawerRow.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVParagraph.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace orvane {

using namespace DrawerRowParts;

// The contact flag is the gate and the marketplace flag only widens it: (false, true) still gives
// none, (true, false) the single button, (true, true) the menu. menuItems nests the same two
// tests, so keep both in step or the row and its context menu will disagree.
RackDrawerRow::FindUsedControl RackDrawerRow::findUsedControl(bool contactSellerAvailable, bool marketplaceAvailable)
{
    if (!contactSellerAvailable)
        return FindUsedControl::none;
    return marketplaceAvailable ? FindUsedControl::menu : FindUsedControl::button;
}

QList<RackDrawerRow::MenuItem> RackDrawerRow::menuItems(bool contactSellerAvailable, bool marketplaceAvailable)
{
    // Buy comes first and remove last whatever the flags say. With both flags on the list is buy,
    // Craigslist, Facebook, remove; with the contact flag off it is just buy and remove.
    QList<MenuItem> items{MenuItem::buy};
    if (contactSellerAvailable) {
        items.append(MenuItem::findUsedOnCraigslist);
        if (marketplaceAvailable)
            items.append(MenuItem::findUsedOnFacebook);
    }
    items.append(MenuItem::remove);
    return items;
}

QString RackDrawerRow::title(const RackCard& card)
{
    return card.productQuery.isEmpty() ? card.text : card.productQuery;
}

// Builds the widgets once, including both "Find used" buttons and their menu, and leaves it to
// syncFindUsed to choose what shows. The card and the time are copied, but the engine is held by
// reference and must outlive the row. The buy title is stored because the button and the context
// menu share it.
RackDrawerRow::RackDrawerRow(const RackCard& card, EngineClient& engine, const QDateTime& now,
                             const std::optional<EarlierOrder>& earlier, QWidget* parent)
    : QWidget(parent)
    , m_card(card)
    , m_engine(engine)
    , m_now(now)
    , m_buyTitle(earlier ? earlier->buyTitle() + QStringLiteral("…") : QStringLiteral("Buy…"))
{
    auto* content = new QWidget();
    QVBoxLayout* column = tileBesideColumn(*content, new CartGlyphTile(26));

    auto* titleLine = bareLayout(new QHBoxLayout(), 6);
    titleLine->addWidget(lines(title(card), OVFonts::sans(13), OVPalette::ink(), 2), 1, Qt::AlignTop);
    // Both variants live in one slot that does not stretch, so the title beside it gets the spare
    // width.
    auto* findUsedSlot = new QWidget();
    auto* slotLayout = new QHBoxLayout(findUsedSlot);
    slotLayout->setContentsMargins(4, 0, 0, 0);
    slotLayout->setSpacing(0);
    m_findUsedSingle = new OVButton(QStringLiteral("Find used"), OVTextButtonStyle(OVPalette::inkSecondary()));
    m_findUsedChoice = new OVButton(
        QStringLiteral("Find used"),
        OVTextButtonStyle(OVPalette::inkSecondary()).withFont(OVFonts::sansSpec(12, FontWeight::medium)));
    slotLayout->addWidget(m_findUsedSingle);
    slotLayout->addWidget(m_findUsedChoice);
    findUsedSlot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleLine->addWidget(findUsedSlot, 0, Qt::AlignTop);
    column->addLayout(titleLine);
    if (earlier) {
        m_ordered = lines(earlier->line(QLocale(), effectiveTimeZone()), OVFonts::sans(11, FontWeight::medium),
                          OVPalette::ink(), 2);
        m_ordered->setObjectName(QStringLiteral("rackRow.ordered"));
        column->addWidget(m_ordered);
    }

    m_findUsedMenu = new QMenu(this);
    m_findUsedMenu->addAction(QStringLiteral("On Craigslist"), this,
                              [this] { findUsed(QString::fromLatin1(kCraigslist)); });
    m_findUsedMenu->addAction(QStringLiteral("On Facebook Marketplace"), this,
                              [this] { findUsed(QString::fromLatin1(kFacebook)); });
    connect(m_findUsedSingle, &QAbstractButton::clicked, this, [this] { findUsed(QString::fromLatin1(kCraigslist)); });
    // The point (0, height) is the button's bottom left corner, so the menu drops down below it.
    // popup() returns at once; the choice arrives later through the menu's actions.
    connect(m_findUsedChoice, &QAbstractButton::clicked, this,
            [this] { m_findUsedMenu->popup(m_findUsedChoice->mapToGlobal(QPoint(0, m_findUsedChoice->height()))); });

    const ButtonPair buttons = buttonPair(m_buyTitle, QStringLiteral("Remove"));
    m_buy = buttons.primary;
    m_remove = buttons.outline;
    m_meta = lines(rackMeta(card, now), OVFonts::sans(11), OVPalette::inkMuted(), 1);
    column->addLayout(bottomLine(m_meta, buttons.group));
    connect(m_buy, &QAbstractButton::clicked, this, &RackDrawerRow::openBuyer);
    connect(m_remove, &QAbstractButton::clicked, this, &RackDrawerRow::remove);

    m_row = fillWithHoverRow(*this, content, [this] { openBuyer(); }, {findUsedSlot}, {buttons.group});

    // The signal below reports only later changes, so the first state has to be set by hand.
    // Without this call both "Find used" buttons would start out visible.
    syncFindUsed();
    // The drawer keeps a row while its card stays, so the row follows the flags itself.
    connect(&engine, &EngineClient::changed, this, &RackDrawerRow::syncFindUsed);
    connect(&AppTimeZoneRevision::shared(), &AppTimeZoneRevision::changed, this, &RackDrawerRow::refreshMeta);
}

OVButton* RackDrawerRow::findUsedButton() const
{
    // Asks the engine at each call instead of checking which button is visible, so the answer
    // holds even while the row itself is hidden.
    switch (findUsedControl(m_engine.contactSellerAvailable(), m_engine.marketplaceAvailable())) {
    case FindUsedControl::none:
        return nullptr;
    case FindUsedControl::button:
        return m_findUsedSingle;
    case FindUsedControl::menu:
        return m_findUsedChoice;
    }
    return nullptr;
}

QMenu* RackDrawerRow::findUsedMenu() const
{
    const auto control = findUsedControl(m_engine.contactSellerAvailable(), m_engine.marketplaceAvailable());
    return control == FindUsedControl::menu ? m_findUsedMenu : nullptr;
}

void RackDrawerRow::syncFindUsed()
{
    const auto control = findUsedControl(m_engine.contactSellerAvailable(), m_engine.marketplaceAvailable());
    // Hidden children stay hidden when the hover gate shows their slot.
    m_findUsedSingle->setVisible(control == FindUsedControl::button);
    m_findUsedChoice->setVisible(control == FindUsedControl::menu);
}

void RackDrawerRow::refreshMeta()
{
    // The time is still the one given at construction, so a refresh follows a new time zone but
    // does not move the row's clock forward.
    m_meta->setText(rackMeta(m_card, m_now));
}

// Each action copies what it needs first: the list change it makes may take this row away.

void RackDrawerRow::openBuyer()
{
    const RackCard card = m_card;
    BuyerWindowController::shared()->open(card.asSuggestion(), title(card), QStringLiteral("rack"));
}

void RackDrawerRow::findUsed(const QString& platform)
{
    const QString query = outreachQuery(title(m_card));
    // The reply may come after this row is gone, so the callback captures no `this`, only a
    // guarded pointer that turns null if the engine is destroyed. The outreach list is fetched
    // again only after a success.
    const QPointer<EngineClient> engine(&m_engine);
    m_engine.startOutreach(query, platform, m_card.priceCap, [engine](RequestOutcome<OutreachRecord> outcome) {
        // A failure is already in the engine's outreach error, shown under "Sellers".
        if (outcome && engine)
            engine->refreshOutreach();
    });
}

void RackDrawerRow::remove()
{
    const RackCard card = m_card;
    m_engine.dismissRackCard(card);
}

QMenu* RackDrawerRow::makeContextMenu()
{
    QList<MenuEntry> entries;
    // The flags are read when the menu is made, so each opening offers what is allowed at that
    // moment.
    for (const MenuItem item : menuItems(m_engine.contactSellerAvailable(), m_engine.marketplaceAvailable())) {
        switch (item) {
        case MenuItem::buy:
            entries.append({m_buyTitle, [this] { openBuyer(); }});
            break;
        case MenuItem::findUsedOnCraigslist:
            entries.append(
                {QStringLiteral("Find used on Craigslist"), [this] { findUsed(QString::fromLatin1(kCraigslist)); }});
            break;
        case MenuItem::findUsedOnFacebook:
            entries.append({QStringLiteral("Find used on Facebook Marketplace"),
                            [this] { findUsed(QString::fromLatin1(kFacebook)); }});
            break;
        case MenuItem::remove:
            entries.append({QStringLiteral("Remove"), [this] { remove(); }});
            break;
        }
    }
    return contextMenu(entries, this);
}

void RackDrawerRow::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(makeContextMenu());
    menu->exec(event->globalPos());
}

} // namespace orvane
