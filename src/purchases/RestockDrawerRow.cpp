/*
 * Shows one restock card with a bar for its place in the purchase cycle, and passes the user's
 * answer on. The static helpers derive the bar's fraction, the title and the text colour from the
 * card when the row is built; nothing here updates them later. Buttons, row click and context menu
 * share the same action methods, which lead to the purchase sheet, the notification handler, the
 * engine or the drawer's snooze callback.
 */
#include "purchases/RestockDrawerRow.h"

#include "engine/EngineClient.h"
#include "purchases/DrawerRowParts.h"
#include "purchases/DrawerSections.h"
#include "purchases/RestockNotificationHandler.h"
#include "sheets/MomentPurchaseSheetController.h"
#include "uikit/AppAppearance.h"
#include "uikit/AvatarView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvane {

using namespace DrawerRowParts;

namespace {

constexpr int kBarHeight = 3;

} // namespace

RestockCycleBar::RestockCycleBar(double fraction, QWidget* parent)
    : QWidget(parent)
    , m_fraction(fraction)
{
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The cycle text says the same in words.
    setAccessibleName(QString());
    // The colours are looked up in paintEvent, so a repaint is all that a change of appearance
    // needs.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void RestockCycleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height() / 2.0;
    const QRectF track(0, 0, width(), height());
    p.fillPath(continuousRoundedRect(track, radius), OVPalette::track().color());
    // The corner radius is capped at half the filled width, so a short fill stays a valid shape.
    // At height 3 the radius is 1.5; a fill 2 wide is drawn with radius 1, and a zero fill is not
    // drawn.
    const qreal filled = width() * m_fraction;
    if (filled > 0)
        p.fillPath(continuousRoundedRect(QRectF(0, 0, filled, height()), std::min(radius, filled / 2)),
                   inkOverlay(0.8, 0.9).color());
}

// With an interval of 30 days, a card 6 days early (daysOverdue -6) gives 24 / 30 = 0.8, and one 5
// days late gives 35 / 30, cut to 1. The negated comparison also sends a NaN interval to the full
// bar.
double RestockDrawerRow::cycleFraction(const RestockCard& card)
{
    const double interval = card.expectedIntervalDays;
    if (!(interval > 0))
        return 1;
    const double fraction = (interval + card.daysOverdue) / interval;
    // NaN lands on an empty bar rather than past either end.
    if (!(fraction > 0))
        return 0;
    return std::min(fraction, 1.0);
}

QString RestockDrawerRow::title(const RestockCard& card)
{
    return card.productName.isEmpty() ? card.text : card.productName;
}

const OVColor& RestockDrawerRow::cycleTextColor(const RestockCard& card)
{
    // Day 0, the reorder day itself, already counts as due.
    return card.daysOverdue >= 0 ? OVPalette::live() : OVPalette::inkMuted();
}

RestockDrawerRow::RestockDrawerRow(const RestockCard& card, EngineClient& engine, std::function<void()> onSnooze,
                                   QWidget* parent)
    : QWidget(parent)
    , m_card(card)
    , m_engine(engine)
    , m_onSnooze(std::move(onSnooze))
{
    auto* content = new QWidget();
    QVBoxLayout* column = tileBesideColumn(*content,
                                           new AvatarView(restockAvatarName(card), OVPalette::contextGroup(), 26));
    column->addWidget(lines(title(card), OVFonts::sans(13), OVPalette::ink(), 1));
    // An empty detail adds no line, so the row gets shorter instead of showing a gap.
    if (const QString detail = restockDetail(card); !detail.isEmpty())
        column->addWidget(lines(detail, OVFonts::sans(11), OVPalette::inkMuted(), 1));
    column->addSpacing(2);
    column->addWidget(new RestockCycleBar(cycleFraction(card)));

    const ButtonPair buttons = buttonPair(QStringLiteral("Reorder"), QStringLiteral("Not now"));
    m_reorder = buttons.primary;
    m_notNow = buttons.outline;
    column->addLayout(
        bottomLine(lines(restockCycleText(card), OVFonts::sans(11), cycleTextColor(card), 2), buttons.group));
    connect(m_reorder, &QAbstractButton::clicked, this, &RestockDrawerRow::reorder);
    connect(m_notNow, &QAbstractButton::clicked, this, &RestockDrawerRow::notNow);

    m_row = fillWithHoverRow(*this, content, [this] { reorder(); }, {buttons.group});
}

// Each action copies the card first: the list change it makes may take this row away.

void RestockDrawerRow::reorder()
{
    const RestockCard card = m_card;
    MomentPurchaseSheetController::shared()->show(card);
}

void RestockDrawerRow::notNow()
{
    // Shares its path with the notification's "Not now" button, so both take the card off the list
    // and tell the server alike. The id is a local copy because the callee uses it again after
    // replacing the list.
    const QString id = m_card.suggestionId;
    RestockNotificationHandler::putRestockCardAside(id, m_engine);
}

void RestockDrawerRow::neverSuggest()
{
    const RestockCard card = m_card;
    m_engine.muteRestock(card.productKey, card.productName);
}

void RestockDrawerRow::snooze()
{
    // The callback is copied before the call, since running it may destroy this row and m_onSnooze
    // with it. An empty callback does nothing.
    if (const auto onSnooze = m_onSnooze)
        onSnooze();
}

QMenu* RestockDrawerRow::makeContextMenu()
{
    return contextMenu({{QStringLiteral("Reorder"), [this] { reorder(); }},
                        {QStringLiteral("Not now"), [this] { notNow(); }},
                        {QStringLiteral("Snooze 1 week"), [this] { snooze(); }},
                        {},
                        {QStringLiteral("Never suggest this again"), [this] { neverSuggest(); }}},
                       this);
}

void RestockDrawerRow::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(makeContextMenu());
    menu->exec(event->globalPos());
}

} // namespace orvane
