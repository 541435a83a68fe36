// The buyer model's screens, the values its views read, and the purchase of each pick.
#include "buyer/BuyerSurfaceModel.h"

#include "buyer/BuyerPurchase.h"
#include "checkout/EarlierOrder.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "commerce/CommercePrepareTracker.h"
#include "commerce/ReadablePrice.h"
#include "engine/EngineClient.h"
#include "foundation/time/Clock.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

bool BuyerSurfaceModel::isUserMidPurchase() const
{
    for (const BuyerPurchase* purchase : m_purchases) {
        if (purchase && (purchase->isBusy() || purchase->block().isUserMidPurchase()))
            return true;
    }
    return false;
}

// --- Screens ---

void BuyerSurfaceModel::open(const CommerceBuyerPick& pick)
{
    {
        Step step(this);
        if (m_screen != Screen::detail)
            assign(m_returnScreen, m_screen);
        assign(m_selectedPickID, std::optional<QString>(pick.id()));
        setHighlightedSection(std::nullopt);
        assign(m_pageDirection, 1);
    }
    {
        Step step(this, 300);
        assign(m_screen, Screen::detail);
    }
    // Each screen loads the details it shows.
    loadDetails();
}

void BuyerSurfaceModel::back()
{
    assign(m_screen, m_returnScreen != Screen::detail ? m_returnScreen : Screen::forYou);
    loadDetails();
}

void BuyerSurfaceModel::show(Screen screen)
{
    assign(m_screen, screen);
    loadDetails();
}

void BuyerSurfaceModel::page(int n, const QString& via)
{
    if (m_screen != Screen::detail || m_picks.isEmpty() || n == 0)
        return;
    const qsizetype count = m_picks.size();
    const qsizetype index = ((n + selectedIndex().value_or(0)) % count + count) % count;
    {
        Step step(this);
        assign(m_pageDirection, n >= 1 ? 1 : -1);
    }
    {
        Step step(this, 280);
        assign(m_selectedPickID, std::optional<QString>(m_picks.at(index).id()));
        setHighlightedSection(std::nullopt);
    }
    loadDetails();
    // Sent even when a single pick turns onto itself.
    capture(QStringLiteral("commerce_buyer_page"), {{QStringLiteral("via"), via}});
}

void BuyerSurfaceModel::keyAction(BuyerKeyAction action)
{
    switch (action) {
    case BuyerKeyAction::next:
        page(1, QStringLiteral("key"));
        return;
    case BuyerKeyAction::previous:
        page(-1, QStringLiteral("key"));
        return;
    case BuyerKeyAction::closeSheet:
        setBuySheetPickID(std::nullopt);
        return;
    case BuyerKeyAction::back: {
        setHighlightedSection(std::nullopt);
        Step step(this, 300);
        back();
        return;
    }
    }
}

void BuyerSurfaceModel::makeLead(const CommerceBuyerPick& pick)
{
    {
        Step step(this, 300);
        assign(m_leadPickID, std::optional<QString>(pick.id()));
    }
    loadDetails();
}

void BuyerSurfaceModel::openBuySheet(const CommerceBuyerPick& pick)
{
    // No purchase is offered at an amount that cannot be one.
    if (!pickPriceReadable(pick))
        return;
    {
        Step step(this);
        setBuySheetPickID(pick.id());
        purchase(pick);
    }
    // Its purchase may have come to show an end behind the closed sheet, not told if its notification never went out.
    if (BuyerPurchase* shown = m_purchases.value(pick.id()))
        shown->block().cameOnScreen();
    loadDetails();
    capture(QStringLiteral("commerce_buyer_buy_sheet"),
            {{QStringLiteral("screen"),
              m_screen == Screen::detail ? QStringLiteral("detail") : QStringLiteral("for_you")}});
}

// --- Read-only values ---

std::optional<int> BuyerSurfaceModel::selectedIndex() const
{
    if (!m_selectedPickID)
        return std::nullopt;
    for (int i = 0; i < m_picks.size(); ++i) {
        if (m_picks.at(i).id() == *m_selectedPickID)
            return i;
    }
    return std::nullopt;
}

std::optional<CommerceBuyerPick> BuyerSurfaceModel::leadPick() const
{
    if (m_leadPickID) {
        for (const CommerceBuyerPick& p : m_picks) {
            if (p.id() == *m_leadPickID)
                return p;
        }
    }
    return m_picks.isEmpty() ? std::nullopt : std::optional<CommerceBuyerPick>(m_picks.first());
}

std::optional<BuyerPickDetail> BuyerSurfaceModel::detail(const CommerceBuyerPick& pick) const
{
    const auto found = m_details.constFind(pick.id());
    return found != m_details.cend() ? std::optional<BuyerPickDetail>(*found) : std::nullopt;
}

std::optional<BuyerPriceHistory> BuyerSurfaceModel::history(const CommerceBuyerPick& pick) const
{
    const auto found = m_histories.constFind(pick.id());
    return found != m_histories.cend() ? std::optional<BuyerPriceHistory>(*found) : std::nullopt;
}

bool BuyerSurfaceModel::ownersPending(const CommerceBuyerPick& pick) const
{
    const auto detail = m_details.constFind(pick.id());
    return detail != m_details.cend() && detail->ownersPending.value_or(false);
}

bool BuyerSurfaceModel::detailPending(const CommerceBuyerPick& pick) const
{
    const auto detail = m_details.constFind(pick.id());
    return detail != m_details.cend() && detail->detailPending.value_or(false);
}

// --- Purchases ---

void BuyerSurfaceModel::purchase(const CommerceBuyerPick& pick)
{
    if (!live() || !m_suggestion || !m_prepared || !m_deps.makeBlock)
        return;
    const QString id = pick.id();
    BuyerPurchase* purchase = m_purchases.value(id);
    if (!purchase) {
        std::unique_ptr<PurchaseBlockModel> block = m_deps.makeBlock(*m_suggestion);
        block->setIntent(m_prepared->intent);
        // The block takes its options from the reply the window already has and loads no intent of its own.
        block->updateCheckoutOptions(*m_prepared);
        block->setState(PurchaseBlockModel::LoadState::ready());
        // On screen while the sheet shows its pick: an end shown behind a closed sheet tells nobody.
        block->setOnScreen([self = QPointer<BuyerSurfaceModel>(this), id] {
            return self && self->live() && self->m_buySheetPickID == id;
        });
        // The run approved earlier for this pick is followed again where it stands.
        bool resumed = false;
        if (!m_buyingAgain.contains(id)) {
            // Only for the pick it was approved for: a run that names no product belongs to none.
            if (const std::optional<ExecutorOrderRecord> run = approvedRun();
                run && run->terms.productID && run->terms.productID == pick.candidateId) {
                // An end no window showed yet is shown, which tells it; the ledger keeps the record.
                block->resumeApprovedRun(*run);
                resumed = true;
            }
        }
        purchase = new BuyerPurchase(pick, std::move(block), m_deps.clock, this);
        QPointer<BuyerSurfaceModel> self(this);
        QPointer<BuyerPurchase> weak(purchase);
        purchase->ensureCurrent = [self, weak, pick] {
            return self && weak && self->live() && self->ensureCurrent(pick, weak);
        };
        purchase->log = [self](const QString& text) {
            if (!self || !self->live())
                return;
            Step step(self);
            self->appendLog(text, self->m_deps.clock->now());
            self->setHighlightedSection(QStringLiteral("purchase"));
        };
        m_purchases.insert(id, purchase);
        // A price the store told is drawn on the window's buy buttons too.
        connect(purchase, &BuyerPurchase::storePriceChanged, this, &BuyerSurfaceModel::touch);
        // The block changed before the purchase listened: it takes the run up now.
        if (resumed)
            purchase->blockChanged();
        touch();
        capture(QStringLiteral("commerce_sheet_opened"),
                {{QStringLiteral("card_id"), m_suggestion->id}, {QStringLiteral("source"), QStringLiteral("buyer")}});
    }
    // Leave the purchase alone when its pick is prepared or about to be, or it is busy or gone.
    if (m_deps.tracker && m_deps.tracker->isPrepared(m_intentID, pick.candidateId))
        return;
    if (prepareInFlight() || purchase->isBusy() || purchase->goneMessage())
        return;
    purchase->prepareForPick();
}

std::optional<ExecutorOrderRecord> BuyerSurfaceModel::approvedRun() const
{
    const std::optional<QString> user = m_deps.signedInUserID ? m_deps.signedInUserID() : std::nullopt;
    if (!m_deps.orders || !user || !m_suggestion)
        return std::nullopt;
    std::optional<ExecutorOrderRecord> run = m_deps.orders->latestFor(*user, m_suggestion->id);
    // Still going, or placed or ended while no window showed it (the application was closed, or the window was): an
    // end a window showed is told.
    if (!run || (run->state != ExecutorOrderRecord::State::running && run->seen))
        return std::nullopt;
    return run;
}

void BuyerSurfaceModel::showApprovedRun()
{
    if (m_showedApprovedRun || m_buySheetPickID || m_picks.isEmpty())
        return;
    const std::optional<ExecutorOrderRecord> run = approvedRun();
    if (!run)
        return;
    m_showedApprovedRun = true;
    // On the pick it buys only, the one that takes it up again.
    for (const CommerceBuyerPick& pick : std::as_const(m_picks)) {
        if (run->terms.productID && pick.candidateId == run->terms.productID) {
            openBuySheet(pick);
            return;
        }
    }
}

std::optional<EarlierOrder> BuyerSurfaceModel::earlierOrder() const
{
    const std::optional<QString> user = m_deps.signedInUserID ? m_deps.signedInUserID() : std::nullopt;
    if (!m_deps.orders || !user || !m_suggestion)
        return std::nullopt;
    // An order the store's own checkout confirmed in this window: the service marks the card only on its next poll.
    for (const BuyerPurchase* purchase : m_purchases) {
        const auto& reply = purchase->block().lastConfirmResponse();
        if (reply && purchase->orderedAt()) {
            if (auto placed = EarlierOrder::fromConfirm(*reply, purchase->orderedAt()->toMSecsSinceEpoch()))
                return placed;
        }
    }
    // The service's mark, on the ask or on the item the user put on the list.
    std::optional<CardOrder> marked;
    if (m_deps.client) {
        const QList<AskCard> asks = m_deps.client->pendingAskCards();
        const QList<RackCard> racks = m_deps.client->pendingRackCards();
        if (const auto ask = std::ranges::find(asks, m_suggestion->id, &AskCard::suggestionId); ask != asks.end())
            marked = ask->order;
        else if (const auto rack = std::ranges::find(racks, m_suggestion->id, &RackCard::suggestionId);
                 rack != racks.end())
            marked = rack->order;
    }
    return EarlierOrder::forCard(m_suggestion->id, *user, marked, *m_deps.orders);
}

void BuyerSurfaceModel::buyAgain(const CommerceBuyerPick& pick)
{
    if (!live())
        return;
    const QString id = pick.id();
    Step step(this);
    m_buyingAgain.insert(id);
    if (BuyerPurchase* old = m_purchases.value(id)) {
        // Only one that followed the earlier order, or never got going, is put aside.
        if (old->block().isConfirmingOrder() || old->block().isPreparingCheckout())
            return;
        old->stopPolling();
        m_purchases.remove(id);
        old->deleteLater();
        touch();
    }
    openBuySheet(pick);
}

bool BuyerSurfaceModel::ensureCurrent(const CommerceBuyerPick& pick, BuyerPurchase* purchase)
{
    // The pick as the window holds it now: a reply since the sheet opened may have brought amounts that do not read.
    for (const CommerceBuyerPick& held : m_picks) {
        if (held.id() == pick.id() && !pickPriceReadable(held))
            return false;
    }
    if (prepareInFlight() || !pickPriceReadable(pick))
        return false;
    if (m_deps.tracker && m_deps.tracker->isPrepared(m_intentID, pick.candidateId)
        && !purchase->block().isRefreshingSelection())
        return true;
    this->purchase(pick);
    return false;
}

} // namespace orvane
