/*
 * Turns the engine client's card lists into an ordered column of blocks and keeps the widgets in
 * step with them. blocks() decides which blocks exist and under which ids; rebuild() adds draft
 * and order details, then remakes only the rows whose block differs. Signals from the engine, the
 * outreach drafts and the order ledger request a redraw through m_redraw, while appearing and
 * snoozing rebuild at once. Becoming visible also refreshes stale data and logs the view.
 */
#include "purchases/PurchasesDrawerView.h"

#include "checkout/ExecutorOrderLedger.h"
#include "config/Analytics.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/Clock.h"
#include "purchases/AskDrawerRow.h"
#include "purchases/BasketDrawerRow.h"
#include "purchases/DrawerRowParts.h"
#include "purchases/OutreachDrawerRow.h"
#include "purchases/PurchaseHistorySection.h"
#include "purchases/RackDrawerRow.h"
#include "purchases/RestockDrawerRow.h"
#include "purchases/RestockPanelController.h"
#include "session/JwtClaims.h"
#include "settings/SettingsInlineStatus.h"
#include "sheets/BasketPresentation.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KeyedRowList.h"
#include "uikit/KitScrollBars.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/OVParagraph.h"
#include "uikit/SymbolButton.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

const QString PurchasesDrawerView::kViewedEvent = QStringLiteral("commerce_drawer_viewed");

namespace {

using Kind = DrawerBlock::Kind;

const QString kFooterText = QStringLiteral(
    "Built from your own receipts and messages. Nembry prepares the cart and drafts messages to sellers — it places "
    "an order only once you approve it, and never sends a message.");
const QString kEmptyText = QStringLiteral(
    "Nothing to buy yet. Nembry watches your receipts for things running low, and your messages for things people ask "
    "you to get. To find something now, type it in the Buy bar at the top.");

// One moment for the whole process, so a second drawer opened soon after the first need not poll
// again. Nothing guards it, so callers must stay on one thread.
std::optional<QDateTime>& lastRefreshMoment()
{
    static std::optional<QDateTime> moment;
    return moment;
}

DrawerBlock block(Kind kind, QString id, QString text = {})
{
    DrawerBlock b;
    b.kind = kind;
    b.id = std::move(id);
    b.text = std::move(text);
    return b;
}

// The id comes from the key, not the shown text, so a label keeps its place whatever it says. The
// prefix keeps "label:sellers" apart from "error:sellers".
void addLabel(QList<DrawerBlock>& out, const QString& key, const QString& text)
{
    out.append(block(Kind::label, QStringLiteral("label:") + key, text));
}

void addError(QList<DrawerBlock>& out, const QString& key, const QString& text)
{
    out.append(block(Kind::error, QStringLiteral("error:") + key, text));
}

void addRestocks(QList<DrawerBlock>& out, const QList<RestockCard>& cards)
{
    for (const RestockCard& card : cards) {
        DrawerBlock b = block(Kind::restock, QStringLiteral("restock:") + card.suggestionId);
        b.restocks = {card};
        out.append(b);
    }
}

// Makes one block per non-empty group, named after its first card: rack groups [a] and [b, c] give
// "rack:a" and "rackBasket:b". If c then goes, the id turns into "rack:b", so the basket row is
// dropped and a single row is built. The last parameter says which list of the block receives the
// group.
template <class Card>
void addGroups(QList<DrawerBlock>& out, const QList<QList<Card>>& groups, Kind single, Kind basket,
               const QString& singlePrefix, const QString& basketPrefix, QList<Card> DrawerBlock::*cards)
{
    for (const QList<Card>& group : groups) {
        if (group.isEmpty())
            continue;
        const bool one = group.size() == 1;
        DrawerBlock b = block(one ? single : basket, (one ? singlePrefix : basketPrefix) + group.first().suggestionId);
        b.*cards = group;
        out.append(b);
    }
}

qint64 count(qsizetype n)
{
    return qint64(n);
}

} // namespace

QList<DrawerBlock> PurchasesDrawerView::blocks(const PurchaseHistoryLoad& history, const DrawerSections& sections,
                                               const std::optional<QString>& outreachActionError,
                                               const std::optional<QString>& askActionError)
{
    QList<DrawerBlock> out{block(Kind::history, QStringLiteral("history"))};
    if (history.isIdle())
        return out;
    const auto* loaded = history.loadedValue();
    if (!(loaded && loaded->items.isEmpty()))
        out.append(block(Kind::divider, QStringLiteral("divider")));
    // The empty test looks at the lists alone: an action error by itself shows no section.
    if (sections.due.isEmpty() && sections.soon.isEmpty() && sections.outreach.isEmpty() && sections.racks.isEmpty()
        && sections.asks.isEmpty()) {
        out.append(block(Kind::emptyText, QStringLiteral("empty"), kEmptyText));
        return out;
    }
    if (!sections.due.isEmpty()) {
        addLabel(out, QStringLiteral("due"), QStringLiteral("Due"));
        addRestocks(out, sections.due);
    }
    if (!sections.soon.isEmpty()) {
        addLabel(out, QStringLiteral("soon"), QStringLiteral("Soon"));
        addRestocks(out, sections.soon);
    }
    // An error opens this section even when no outreach is left, as long as another list kept the
    // empty test above from returning.
    if (!sections.outreach.isEmpty() || outreachActionError) {
        addLabel(out, QStringLiteral("sellers"), QStringLiteral("Sellers"));
        if (outreachActionError)
            addError(out, QStringLiteral("sellers"), *outreachActionError);
        for (const OutreachRecord& record : sections.outreach) {
            DrawerBlock b = block(Kind::outreach, QStringLiteral("outreach:") + record.outreachId);
            b.outreach = record;
            out.append(b);
        }
    }
    if (!sections.racks.isEmpty()) {
        addLabel(out, QStringLiteral("racks"), QStringLiteral("To buy"));
        addGroups(out, BasketPresentation::rackBaskets(sections.racks), Kind::rack, Kind::rackBasket,
                  QStringLiteral("rack:"), QStringLiteral("rackBasket:"), &DrawerBlock::racks);
    }
    if (!sections.asks.isEmpty()) {
        addLabel(out, QStringLiteral("asks"), QStringLiteral("From your messages"));
        if (askActionError)
            addError(out, QStringLiteral("asks"), *askActionError);
        addGroups(out, BasketPresentation::askBaskets(sections.asks), Kind::ask, Kind::askBasket,
                  QStringLiteral("ask:"), QStringLiteral("askBasket:"), &DrawerBlock::asks);
    }
    return out;
}

QString PurchasesDrawerView::restockAlertsText(const Defaults& defaults)
{
    const bool on = defaults.boolValue(EngineClient::kRestockNotificationsEnabled) == true;
    return tr("Restock alerts %1").arg(on ? tr("on") : tr("off"));
}

void PurchasesDrawerView::refreshCardsIfStale(EngineClient& engine, const Clock& clock)
{
    const QDateTime now = clock.now();
    const bool empty = engine.pendingRestockCards().isEmpty() && engine.pendingRackCards().isEmpty()
                       && engine.pendingAskCards().isEmpty() && engine.pendingOutreach().isEmpty();
    std::optional<QDateTime>& last = lastRefreshMoment();
    // At exactly 60,000 ms the cards still count as fresh; at 60,001 ms they are polled. Without a
    // stored moment, or with all four lists empty, the age does not matter.
    if (!empty && last && last->msecsTo(now) <= kCardRefreshAfterMs)
        return;
    // Stored before the poll and whatever comes of it, so a poll that brings nothing new still
    // holds off the next one, unless the lists are empty.
    last = now;
    engine.pollCards();
}

std::optional<QDateTime> PurchasesDrawerView::lastRefresh()
{
    return lastRefreshMoment();
}

void PurchasesDrawerView::resetLastRefresh()
{
    lastRefreshMoment().reset();
}

void PurchasesDrawerView::logDrawerViewed(EngineClient& engine, const Clock& clock)
{
    // Counting goes through the same sections as the list, so snoozed restock cards are left out.
    // Racks and asks count as cards, not rows: a basket of three adds three.
    const DrawerSections s = sections(engine.pendingRestockCards(), engine.pendingRackCards(), engine.pendingAskCards(),
                                      engine.pendingOutreach(), clock.now());
    captureAnalyticsEvent(kViewedEvent, {
                                            {QStringLiteral("ask_count"), count(s.asks.size())},
                                            {QStringLiteral("restock_count"), count(s.due.size() + s.soon.size())},
                                            {QStringLiteral("rack_count"), count(s.racks.size())},
                                            {QStringLiteral("seller_count"), count(s.outreach.size())},
                                        });
}

// Drawer

namespace {

// Holds one block's widget. A kept row whose card changed under the same id is made again; anything else stays, so
// the buttons of the row under the pointer survive a change of another list.
class BlockHolder : public QWidget {
public:
    // The layout makes the holder the parent of the content, so deleting the holder deletes the
    // row with it.
    BlockHolder(const DrawerBlock& block, QWidget* content)
        : m_block(block)
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        setContent(content);
    }

    const DrawerBlock& block() const { return m_block; }
    QWidget* content() const { return m_content; }

    // Whether `block` is the one this holder shows; a different one needs a new row.
    bool sameAs(const DrawerBlock& block) const { return block == m_block; }
    // Puts a new row into the same holder, so the list keeps its place for the id. The old row is
    // hidden at once because deleteLater leaves it a child of the holder until control is back in
    // the event loop.
    void replace(const DrawerBlock& block, QWidget* content)
    {
        m_block = block;
        if (m_content) {
            m_layout->removeWidget(m_content);
            m_content->hide();
            // The old row may be the one whose handler caused this redraw.
            m_content->deleteLater();
        }
        setContent(content);
    }
    void setBlock(const DrawerBlock& block) { m_block = block; }

private:
    void setContent(QWidget* content)
    {
        m_content = content;
        m_layout->addWidget(content);
    }

    DrawerBlock m_block;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace

// Builds the header, scrolling list and footer once; rebuild() changes the texts and rows from
// then on. The engine and the order ledger are kept by reference and by bare pointer, so both must
// outlive the drawer.
PurchasesDrawerView::PurchasesDrawerView(EngineClient& engine, std::function<void()> onClose, PurchasesDrawerDeps deps,
                                         QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_onClose(std::move(onClose))
    , m_deps(std::move(deps))
    , m_seenHistory(engine.purchaseHistory())
    , m_redraw(this, [this] { rebuild(); })
{
    // The gaps are filled first because the rebuild() at the end uses the clock, defaults, ledger
    // and user lookup without checking them.
    if (!m_deps.clock)
        m_deps.clock = Clock::live();
    if (!m_deps.defaults)
        m_deps.defaults = [] { return Defaults::standard(); };
    if (!m_deps.orders)
        m_deps.orders = &ExecutorOrderLedger::shared();
    if (!m_deps.signedInUserID)
        m_deps.signedInUserID = [] { return currentSessionAccount(); };
    setObjectName(QStringLiteral("purchasesDrawer"));
    setFixedWidth(OVMetrics::drawerWidth);

    auto* stack = bareLayout(new QVBoxLayout(this), 0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 12, 14, 12);
    headerRow->setSpacing(10);
    auto* titles = bareLayout(new QVBoxLayout(), 2);
    titles->addWidget(new OVLabel(tr("Purchases"), OVFonts::sans(15, FontWeight::semibold), OVPalette::ink()));
    // One line, cut with an ellipsis when every section is present.
    m_counts = DrawerRowParts::lines(QString(), OVFonts::sans(11), OVPalette::inkMuted(), 1);
    m_counts->setObjectName(QStringLiteral("purchasesDrawer.counts"));
    titles->addWidget(m_counts);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    m_close = new SymbolButton(QStringLiteral("xmark"), OVPalette::inkMuted(), 9, tr("Close"), header);
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    headerRow->addWidget(m_close);
    stack->addWidget(header);
    stack->addWidget(new HairlineDivider(OVPalette::rule(), this));

    auto* scroll = new QScrollArea(this);
    styleScrollBars(scroll);
    scroll->setObjectName(QStringLiteral("purchasesDrawer.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget();
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(OVMetrics::drawerListInset, 10, OVMetrics::drawerListInset, 10);
    column->setSpacing(0);
    m_list = new KeyedRowList(4, content);
    column->addWidget(m_list);
    column->addStretch(1);
    setClearContent(scroll, content);
    stack->addWidget(scroll, 1);
    stack->addWidget(new HairlineDivider(OVPalette::rule(), this));

    auto* footer = new QWidget(this);
    auto* footerStack = new QVBoxLayout(footer);
    footerStack->setContentsMargins(14, 10, 14, 10);
    footerStack->setSpacing(6);
    footerStack->addWidget(wrappingLabel(kFooterText, OVFonts::sans(11), OVPalette::inkMuted()));
    auto* alertsRow = new QHBoxLayout();
    alertsRow->setContentsMargins(0, 0, 0, 0);
    alertsRow->addStretch(1);
    m_alerts = new OVLabel(QString(), OVFonts::sans(11), OVPalette::inkMuted());
    m_alerts->setObjectName(QStringLiteral("purchasesDrawer.restockAlerts"));
    m_alerts->setToolTip(tr("Change in Settings › Sources"));
    alertsRow->addWidget(m_alerts);
    footerStack->addLayout(alertsRow);
    stack->addWidget(footer);

    connect(&m_engine, &EngineClient::changed, this, [this] { engineChanged(); });
    connect(&OutreachDrafts::of(m_engine), &OutreachDrafts::changed, this, [this] { m_redraw.request(); });
    // An order approved or placed changes what its ask row says.
    connect(m_deps.orders, &ExecutorOrderLedger::changed, this, [this] {
        if (isVisible())
            m_redraw.request();
    });
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    // Fills the list before the first show, so blockIds() and the labels already have content. The
    // refreshes and the viewed event wait for appear().
    rebuild();
}

void PurchasesDrawerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the Dock is not a new appearance.
    if (event->spontaneous() || m_shown)
        return;
    // Set before appear(), so an engine change signalled during its refreshes is already handled
    // as one to a shown drawer.
    m_shown = true;
    appear();
}

// Clears the flag only when the program hides the drawer, not when the window system does:
// minimising and restoring the window neither refreshes again nor logs a second view.
void PurchasesDrawerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_shown = false;
}

// Reads the paper colour on each paint, so a switch of appearance needs only an update() for the
// background, not a rebuild.
void PurchasesDrawerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OVPalette::paper().color());
}

void PurchasesDrawerView::appear()
{
    m_snoozeTick = 0;
    // Taken before the refreshes, so a history change they cause differs from it and
    // engineChanged() acts on it.
    m_seenHistory = m_engine.purchaseHistory();
    refreshCardsIfStale(m_engine, *m_deps.clock);
    PurchaseHistorySection::refreshIfStale(m_engine, *m_deps.clock);
    logDrawerViewed(m_engine, *m_deps.clock);
    rebuild();
}

// Asks for the history again when it falls back to idle under an open drawer, where no new show
// event would do it. Other history changes only redraw.
void PurchasesDrawerView::engineChanged()
{
    if (m_shown && m_engine.purchaseHistory() != m_seenHistory) {
        // Stored before the refresh: if that call signals a change itself, the nested run compares
        // with this value and does not start the same refresh over.
        m_seenHistory = m_engine.purchaseHistory();
        if (m_seenHistory.isIdle())
            PurchaseHistorySection::refreshIfStale(m_engine, *m_deps.clock);
    }
    // A hidden drawer draws again when it next appears.
    if (isVisible())
        m_redraw.request();
}

// The snooze must be stored first: rebuild() asks sections(), which reads the snoozes, and would
// otherwise show the card again. Polling comes last, so the row goes without waiting for it. The
// card may belong to the callback of that very row, so it is not read after rebuild().
void PurchasesDrawerView::snooze(const RestockCard& card)
{
    const QDateTime now = m_deps.clock->now();
    RestockPanelController::snooze(card, now.addSecs(kSnoozeSeconds), now);
    ++m_snoozeTick;
    rebuild();
    m_engine.pollCards();
}

QStringList PurchasesDrawerView::blockIds() const
{
    return m_list->ids();
}

QWidget* PurchasesDrawerView::blockContent(const QString& id) const
{
    // The cast holds because rebuild() puts nothing but BlockHolder rows into the list.
    auto* holder = static_cast<BlockHolder*>(m_list->row(id));
    return holder ? holder->content() : nullptr;
}

void PurchasesDrawerView::rebuild()
{
    const QDateTime now = m_deps.clock->now();
    const DrawerSections s = sections(m_engine.pendingRestockCards(), m_engine.pendingRackCards(),
                                      m_engine.pendingAskCards(), m_engine.pendingOutreach(), now);
    m_counts->setText(countsLine(s));
    m_alerts->setText(restockAlertsText(*m_deps.defaults()));
    const QList<DrawerBlock> shown = blocks(m_engine.purchaseHistory(), s, m_engine.outreachActionError(),
                                            m_engine.askActionError());

    // Both callbacks below hold this by reference, so they are good only during this call.
    QHash<QString, DrawerBlock> byID;
    QStringList ids;
    const OutreachDrafts& drafts = OutreachDrafts::of(m_engine);
    const std::optional<QString> user = m_deps.signedInUserID();
    // Copied, because the draft outcome and earlier order are added here, outside the pure
    // blocks(). Both take part in the block's equality, so a new outcome or a placed order makes
    // the row differ and be rebuilt, though its card is the same.
    for (DrawerBlock b : shown) {
        if (byID.contains(b.id))
            continue; // a repeated card shows once
        if (b.outreach)
            b.draft = drafts.outcome(b.outreach->outreachId);
        // Only single rows look for an earlier order, and only for a signed-in account; baskets go
        // without.
        if (b.kind == Kind::ask && user)
            b.earlier = EarlierOrder::forCard(b.asks.first().suggestionId, *user, b.asks, *m_deps.orders);
        if (b.kind == Kind::rack && user)
            b.earlier = EarlierOrder::forCard(b.racks.first().suggestionId, *user, b.racks.first().order,
                                              *m_deps.orders);
        byID.insert(b.id, b);
        ids.append(b.id);
    }
    m_list->setRows(
        ids, [&](const QString& id) -> QWidget* { return new BlockHolder(byID[id], makeBlock(byID[id])); },
        [&](QWidget* row, const QString& id) {
            auto* holder = static_cast<BlockHolder*>(row);
            const DrawerBlock& b = byID[id];
            // The history block carries no history, only its kind and id, so it compares equal
            // each time and the load has to be handed over here on each rebuild.
            if (b.kind == Kind::history) {
                // The section keeps its expansion across loads.
                static_cast<PurchaseHistorySection*>(holder->content())->setLoad(m_engine.purchaseHistory());
                holder->setBlock(b);
            } else if (!holder->sameAs(b)) {
                holder->replace(b, makeBlock(b));
            }
        });
}

// Builds the widget for one block, without a parent; the BlockHolder that receives it takes
// ownership through its layout. Card rows read the first list entry or the outreach unchecked,
// which relies on blocks() filling the field that fits the kind.
QWidget* PurchasesDrawerView::makeBlock(const DrawerBlock& b)
{
    using DrawerRowParts::padded;
    const QDateTime now = m_deps.clock->now();
    switch (b.kind) {
    case Kind::history:
        // Returned bare, not padded: rebuild() casts the holder's content straight to
        // PurchaseHistorySection.
        return new PurchaseHistorySection(m_engine.purchaseHistory());
    case Kind::divider:
        return padded(new HairlineDivider(OVPalette::rule()), 6, 10, 6, 10);
    case Kind::emptyText:
        return padded(wrappingLabel(b.text, OVFonts::sans(12), OVPalette::inkMuted()), 14, 14, 14, 14);
    case Kind::label:
        return padded(new MonoSectionLabel(b.text, OVPalette::inkMuted()), 6, 8, 6, 2);
    case Kind::error:
        return padded(new SettingsInlineStatus(b.text, true), 6, 0, 6, 0);
    case Kind::restock: {
        const RestockCard card = b.restocks.first();
        // The row keeps the callback, so it holds its own copy of the card and a guarded pointer,
        // which reads null once the drawer is destroyed.
        QPointer<PurchasesDrawerView> self(this);
        return new RestockDrawerRow(card, m_engine, [self, card] {
            if (self)
                self->snooze(card);
        });
    }
    case Kind::outreach:
        return new OutreachDrawerRow(*b.outreach, m_engine, now, b.draft);
    case Kind::rack:
        return new RackDrawerRow(b.racks.first(), m_engine, now, b.earlier);
    case Kind::ask:
        return new AskDrawerRow(b.asks.first(), m_engine, now, b.earlier);
    case Kind::rackBasket:
        return new BasketDrawerRow(BasketRowModel::racks(b.racks, m_engine, now));
    case Kind::askBasket:
        return new BasketDrawerRow(BasketRowModel::asks(b.asks, m_engine, now));
    }
    // A kind without a case would end here and get an empty widget, since the holder adds its
    // content to the layout without a null check.
    return new QWidget();
}

} // namespace orvane
