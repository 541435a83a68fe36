// The buyer model's pick details and price histories: first loads, refetches of pending details and forgetting
// details whose page moved.
#include "buyer/BuyerSurfaceModel.h"

#include "buyer/BuyerForYouState.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "engine/EngineClient.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

const QString kApiPrefix = QStringLiteral("/api/");
// A pick whose detailUrl lies under kApiPrefix but not under this prefix is never requested:
// continueLoads passes it to handleDetail as a failure. A detailUrl outside kApiPrefix is skipped
// and marked nowhere.
const QString kPicksPrefix = QStringLiteral("/api/v1/commerce/picks/");

// With kRefetchAttempts at 5, a detail that stays pending is followed for at least 5 × 15 = 75
// seconds after its first arrival, plus the time the requests take.
constexpr auto kRefetchInterval = std::chrono::seconds(15);
// Attempts after the first arrival.
constexpr int kRefetchAttempts = 5;

// An absent flag counts as finished, so a reply that leaves out both flags starts no refetch.
bool stillPending(const BuyerPickDetail& detail)
{
    return detail.ownersPending.value_or(false) || detail.detailPending.value_or(false);
}

bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace

QList<CommerceBuyerPick> BuyerSurfaceModel::keptPicks(const QList<CommerceBuyerPick>& picks)
{
    return firstKept(picks, kMaxPicksKept);
}

void BuyerSurfaceModel::keepRanked(const QList<CommerceRankedCandidate>& ranked)
{
    // The count is the agent's, of all it looked at; the list is what a rerank can name.
    assign(m_rankedCount, int(std::min<qsizetype>(ranked.size(), std::numeric_limits<int>::max())));
    m_ranked = firstKept(ranked, kMaxRankedKept);
}

// The order is the loading priority: continueLoads walks this list from the front and stops
// starting requests once kMaxLoadsAtOnce are out, so the pick in the buy sheet comes before the
// selected one, its neighbours and the lead.
QList<CommerceBuyerPick> BuyerSurfaceModel::picksInView() const
{
    QList<CommerceBuyerPick> shown;
    // A pick can qualify by several routes; the first one fixes its place and later ones are
    // dropped by id.
    const auto add = [&](const std::optional<CommerceBuyerPick>& p) {
        if (p && !std::ranges::any_of(shown, [&](const CommerceBuyerPick& s) { return s.id() == p->id(); }))
            shown.append(*p);
    };
    add(buySheetPick());
    if (m_screen == Screen::detail) {
        add(selectedPick());
        if (const std::optional<int> index = selectedIndex(); index && m_picks.size() > 1) {
            const qsizetype count = m_picks.size();
            add(m_picks.at((*index + 1) % count));
            // Adding count keeps the remainder from going negative. With 4 picks and index 0 the
            // previous one is (0 - 1 + 4) % 4 = 3, where -1 % 4 would give -1. With 2 picks both
            // neighbours are the same one, and add drops the repeat.
            add(m_picks.at((*index - 1 + count) % count));
        }
    }
    add(leadPick());
    if (m_screen == Screen::forYou) {
        for (const CommerceBuyerPick& p : otherPicks(m_picks, leadPick()))
            add(p);
    }
    return shown;
}

void BuyerSurfaceModel::loadDetails()
{
    // Asked again on purpose (new picks, another screen): what failed before may answer now.
    m_failedDetails.clear();
    m_failedHistories.clear();
    continueLoads();
}

// Fills the free request slots and leaves the rest for later: each detail or history reply calls
// this again once its slot is free. The failure sets are kept here, unlike in loadDetails;
// clearing them would make a refused detail be asked for again from its own failure, without end.
void BuyerSurfaceModel::continueLoads()
{
    if (!live())
        return;
    Step step(this);
    QPointer<BuyerSurfaceModel> self(this);
    // Copied: a detail refused at once calls back into this loop's picks.
    const QList<CommerceBuyerPick> picks = picksInView();
    for (const CommerceBuyerPick& p : picks) {
        const QString id = p.id();
        // Details and histories are counted separately, so slow details don't hold back the
        // histories.
        if (m_loadingDetails.size() < kMaxLoadsAtOnce && !m_details.contains(id) && !m_loadingDetails.contains(id)
            && !m_failedDetails.contains(id) && p.detailUrl && p.detailUrl->startsWith(kApiPrefix)) {
            const QString path = *p.detailUrl;
            // Marked before the request goes out, because the refusal below runs handleDetail at
            // once. Marking afterwards would leave the id loading with no reply to come that
            // clears it.
            m_loadingDetails.insert(id);
            touch();
            if (path.startsWith(kPicksPrefix) && m_deps.client) {
                m_deps.client->fetchPickDetail(path, [self, id, path](std::optional<BuyerPickDetail> detail) {
                    if (self)
                        self->handleDetail(detail, id, path);
                });
            } else {
                handleDetail(std::nullopt, id, path);
            }
        }
        if (m_loadingHistories.size() < kMaxLoadsAtOnce && !m_histories.contains(id) && !m_loadingHistories.contains(id)
            && !m_failedHistories.contains(id)) {
            // A pick without a key is marked neither loading nor failed, so a later prepare reply
            // that brings one can still start its history.
            if (const std::optional<QString> key = priceKey(p))
                startHistory(id, *key);
        }
    }
}

void BuyerSurfaceModel::startHistory(const QString& id, const QString& key)
{
    if (!m_deps.client)
        return;
    m_loadingHistories.insert(id);
    touch();
    QPointer<BuyerSurfaceModel> self(this);
    // The client encodes the whole key as one query value, so a "+" goes out as "%2B".
    m_deps.client->fetchPriceHistory(key, [self, id](std::optional<BuyerPriceHistory> history) {
        if (!self || !self->live())
            return;
        Step step(self);
        self->m_loadingHistories.remove(id);
        self->touch();
        // A failure stores nothing, so the next load asks again.
        if (history) {
            self->m_histories.insert(id, *history);
            self->touch();
        } else {
            // The continueLoads call below skips ids in this set; they are asked for again only
            // after loadDetails clears it.
            self->m_failedHistories.insert(id);
        }
        self->continueLoads();
    });
}

void BuyerSurfaceModel::handleDetail(const std::optional<BuyerPickDetail>& detail, const QString& id,
                                     const QString& path)
{
    if (!live())
        return;
    Step step(this);
    if (m_loadingDetails.remove(id))
        touch();
    // If the id is no longer among the picks, the loop ends without a match and the reply is
    // handled as usual.
    for (const CommerceBuyerPick& p : std::as_const(m_picks)) {
        if (p.id() != id)
            continue;
        // The page moved while the request was out: load it from where it is now.
        if (p.detailUrl != path) {
            // The reply for the old page is dropped. The id has already left m_loadingDetails, so
            // the new address can be requested straight away. An absent detailUrl also differs
            // from path and lands here.
            loadDetails();
            return;
        }
        break;
    }
    if (!detail) {
        m_failedDetails.insert(id);
        continueLoads();
        return;
    }
    m_details.insert(id, *detail);
    touch();
    // The unfinished detail is already stored, so it can be shown while the refetches run.
    if (stillPending(*detail))
        refetchDetail(id, path);
    continueLoads();
}

// Starts at most one chain of refetches per id. The id stays in m_refetching across all attempts,
// not just while a timer or request is out, until finishRefetch or dropStaleDetails removes it.
void BuyerSurfaceModel::refetchDetail(const QString& id, const QString& path)
{
    if (!live() || m_refetching.contains(id))
        return;
    m_refetching.insert(id);
    refetchStep(id, path, 0);
}

void BuyerSurfaceModel::refetchStep(const QString& id, const QString& path, int attempt)
{
    m_refetchTimers.insert(id, m_deps.scheduler->after(kRefetchInterval, this, [this, id, path, attempt] {
        if (!live())
            return;
        m_refetchTimers.remove(id);
        if (!path.startsWith(kPicksPrefix) || !m_deps.client) {
            // A path that can't be fetched uses up an attempt like a failed request, so the chain
            // still reaches finishRefetch, which clears the pending flags.
            refetchArrived(std::nullopt, id, path, attempt);
            return;
        }
        QPointer<BuyerSurfaceModel> self(this);
        m_deps.client->fetchPickDetail(path, [self, id, path, attempt](std::optional<BuyerPickDetail> detail) {
            if (self)
                self->refetchArrived(detail, id, path, attempt);
        });
    }));
}

void BuyerSurfaceModel::refetchArrived(const std::optional<BuyerPickDetail>& detail, const QString& id,
                                       const QString& path, int attempt)
{
    if (!live())
        return;
    for (const CommerceBuyerPick& p : std::as_const(m_picks)) {
        // The page moved: this loop ends and leaves the id to `dropStaleDetails`.
        if (p.id() == id) {
            if (p.detailUrl != path)
                return;
            break;
        }
    }
    Step step(this);
    if (detail) {
        m_details.insert(id, *detail);
        touch();
    }
    const auto stored = m_details.constFind(id);
    // The stored detail decides, not the reply: a failed fetch keeps the older detail and merely
    // costs an attempt. Attempts run from 0 to 4, and at 4 the test 4 + 1 >= 5 ends the chain.
    if ((stored != m_details.cend() && !stillPending(*stored)) || attempt + 1 >= kRefetchAttempts) {
        finishRefetch(id);
        return;
    }
    refetchStep(id, path, attempt + 1);
}

void BuyerSurfaceModel::finishRefetch(const QString& id)
{
    m_refetching.remove(id);
    const auto stored = m_details.find(id);
    // The page stops waiting for what the server never finished.
    if (stored != m_details.end() && stillPending(*stored)) {
        stored->ownersPending = false;
        stored->detailPending = false;
        touch();
    }
}

// Must run before m_picks and m_knownPicks take the new picks: pick() has to return the old entry
// for the comparison. Afterwards each new pick would be compared with itself and no move would be
// seen.
void BuyerSurfaceModel::dropStaleDetails(const QList<CommerceBuyerPick>& picks)
{
    for (const CommerceBuyerPick& p : picks) {
        const QString id = p.id();
        const std::optional<CommerceBuyerPick> current = pick(id);
        if (!current || current->detailUrl == p.detailUrl)
            continue;
        // continueLoads skips ids that have a stored detail, so removing it is what lets the new
        // page load. Clearing m_refetching likewise lets that page start a chain of its own if it
        // is pending.
        if (m_details.remove(id))
            touch();
        m_refetching.remove(id);
        m_refetchTimers.remove(id);
    }
}

std::optional<QString> BuyerSurfaceModel::priceKey(const CommerceBuyerPick& p) const
{
    if (!m_prepared)
        return std::nullopt;
    const CommercePurchaseSheet& sheet = m_prepared->purchaseSheet;
    // A prepared pick whose sheet has no key, or an empty one, falls through to the candidates
    // below.
    if (p.prepared.value_or(false) && nonEmpty(sheet.priceKey))
        return sheet.priceKey;
    if (!p.candidateId)
        return std::nullopt;
    for (const CommerceCandidateOption& candidate :
         sheet.productCandidates.value_or(QList<CommerceCandidateOption>{})) {
        // The first candidate with the id decides, even when it has no key; later ones with the
        // same id aren't looked at.
        if (candidate.id != *p.candidateId)
            continue;
        if (candidate.metadata && nonEmpty(candidate.metadata->priceKey))
            return candidate.metadata->priceKey;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvane
