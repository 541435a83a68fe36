/*
 * Builds the drawer row for a single ask card and routes its input to the buyer window or the
 * engine. The constructor stacks the lines of text in a column beside an avatar, then wraps that
 * content in a hover row. A click on the row, the main button and the first menu entry all meet in
 * openBuyer, while the outline button and the last entry meet in dismiss. The engine is held by
 * reference, so it must outlive the row.
 */
#include "purchases/AskDrawerRow.h"

#include "buyer/BuyerWindowController.h"
#include "engine/EngineClient.h"
#include "foundation/time/AppTimeZone.h"
#include "purchases/DrawerRowParts.h"
#include "purchases/DrawerSections.h"
#include "uikit/AvatarView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVParagraph.h"

#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>
#include <QVBoxLayout>

#include <memory>

namespace orvane {

using namespace DrawerRowParts;

// The earlier order is read only here, so a row does not change when an order is placed later. The
// title is kept as a member because the context menu repeats the button's wording.
AskDrawerRow::AskDrawerRow(const AskCard& card, EngineClient& engine, const QDateTime& now,
                           const std::optional<EarlierOrder>& earlier, QWidget* parent)
    : QWidget(parent)
    , m_card(card)
    , m_engine(engine)
    , m_buyTitle(earlier ? earlier->buyTitle() + QStringLiteral("…") : QStringLiteral("Buy…"))
{
    auto* content = new QWidget();
    QVBoxLayout* column = tileBesideColumn(*content, new AvatarView(askWho(card), OVPalette::contextGroup(), 26));
    column->addWidget(lines(card.text, OVFonts::sans(13), OVPalette::ink(), 2));
    if (const auto excerpt = excerptLine(card.excerpt))
        column->addWidget(lines(*excerpt, OVFonts::sans(11), OVPalette::inkSecondary(), 2));
    // Without an earlier order m_ordered stays null, and the column gets no empty line in its
    // place.
    if (earlier) {
        m_ordered = lines(earlier->line(QLocale(), effectiveTimeZone()), OVFonts::sans(11, FontWeight::medium),
                          OVPalette::ink(), 2);
        m_ordered->setObjectName(QStringLiteral("askRow.ordered"));
        column->addWidget(m_ordered);
    }

    const ButtonPair buttons = buttonPair(m_buyTitle, QStringLiteral("Dismiss"));
    m_buy = buttons.primary;
    m_dismiss = buttons.outline;
    column->addLayout(
        bottomLine(lines(askMeta(card, now), OVFonts::sans(11), OVPalette::inkMuted(), 1), buttons.group));
    connect(m_buy, &QAbstractButton::clicked, this, &AskDrawerRow::openBuyer);
    connect(m_dismiss, &QAbstractButton::clicked, this, &AskDrawerRow::dismiss);

    // The button group goes into the last list, so while it is hidden the meta text may use its
    // width.
    m_row = fillWithHoverRow(*this, content, [this] { openBuyer(); }, {}, {buttons.group});
}

// Each action copies the card first: the list change it makes may take this row away.

void AskDrawerRow::openBuyer()
{
    const AskCard card = m_card;
    BuyerWindowController::shared()->open(card.asSuggestion(), card.text, QStringLiteral("ask"));
}

void AskDrawerRow::markDone()
{
    const AskCard card = m_card;
    m_engine.markAskCardDone(card);
}

void AskDrawerRow::dismiss()
{
    const AskCard card = m_card;
    m_engine.dismissCard(card, EngineClient::kDismissFailed);
}

QMenu* AskDrawerRow::makeContextMenu()
{
    // The row is the receiver, so the entries stop acting once it is destroyed.
    return contextMenu({{m_buyTitle, [this] { openBuyer(); }},
                        {QStringLiteral("Done"), [this] { markDone(); }},
                        {QStringLiteral("Dismiss"), [this] { dismiss(); }}},
                       this);
}

void AskDrawerRow::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu has no parent, so this pointer is its single owner. Nothing touches the row after
    // exec, since the chosen action may have removed it.
    std::unique_ptr<QMenu> menu(makeContextMenu());
    menu->exec(event->globalPos());
}

} // namespace orvane
