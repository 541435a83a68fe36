/*
 * Merges polled picks into the shown list without moving what is already there, wraps a ranked
 * candidate as an unprepared pick, and words the reasons for setting a pick aside. The functions
 * keep no state: they leave their inputs alone and return new values.
 */
#include "buyer/BuyerPickList.h"

#include "buyer/BuyerFact.h"

#include <algorithm>

namespace orvane {

namespace {

// Whether the polled copy of a shown pick has anything worth merging in.
bool bringsSomething(const CommerceBuyerPick& polled, const CommerceBuyerPick& shown)
{
    // A detail URL counts only when the shown pick has none; a different one is no reason to merge
    // by itself.
    return (!shown.detailUrl && polled.detailUrl) || polled.bringsNewTitle(shown) || polled.bringsImage(shown)
           || polled.bringsNewStoreNote(shown);
}

} // namespace

QStringList pickIDs(const QList<CommerceBuyerPick>& picks)
{
    QStringList ids;
    ids.reserve(picks.size());
    for (const CommerceBuyerPick& pick : picks)
        ids.append(pick.id());
    return ids;
}

QList<CommerceBuyerPick> mergePicks(const QList<CommerceBuyerPick>& current, const QList<CommerceBuyerPick>& polled)
{
    QList<CommerceBuyerPick> merged;
    merged.reserve(current.size() + polled.size());
    // With A and B shown and C, B, A polled, the result is A, B, C. A shown pick that the poll no
    // longer holds stays in place.
    for (const CommerceBuyerPick& shown : current) {
        const QString id = shown.id();
        const auto fresh = std::ranges::find_if(polled, [&](const CommerceBuyerPick& p) { return p.id() == id; });
        merged.append(fresh != polled.end() && bringsSomething(*fresh, shown) ? shown.merged(*fresh) : shown);
    }
    QStringList ids = pickIDs(merged);
    for (const CommerceBuyerPick& pick : polled) {
        if (!ids.contains(pick.id())) {
            merged.append(pick);
            // Recorded at once, so an id that occurs twice among the new polled picks is added
            // only once.
            ids.append(pick.id());
        }
    }
    return merged;
}

std::optional<CommerceBuyerPick> pickFromCandidate(const std::optional<CommerceRankedCandidate>& candidate)
{
    if (!candidate)
        return std::nullopt;
    CommerceBuyerPick pick;
    pick.rank = candidate->rank;
    pick.candidateId = candidate->id;
    pick.prepared = false;
    CommerceBuyerPickProduct product;
    product.title = candidate->label;
    product.brand = candidate->brand;
    product.price = candidate->price;
    product.currency = candidate->currency;
    pick.product = product;
    return pick;
}

QString notThisReasonText(NotThisReason reason)
{
    // No default case, so a compiler that warns about unhandled enumerators will point here when a
    // reason is added; skip shares the final return.
    switch (reason) {
    case NotThisReason::price:
        return QStringLiteral("price");
    case NotThisReason::brand:
        return QStringLiteral("brand");
    case NotThisReason::skip:
        break;
    }
    return QStringLiteral("skip");
}

QString notThisChatLine(NotThisReason reason, const CommerceBuyerPick& pick)
{
    switch (reason) {
    case NotThisReason::price:
        return QStringLiteral("Too pricey");
    case NotThisReason::brand:
        // The brand needs both a product and a brand in it; without them the line falls back to
        // the pick's title.
        if (pick.product && pick.product->brand)
            return QStringLiteral("Not ") + *pick.product->brand;
        return QStringLiteral("Not ") + shownTitle(pick);
    case NotThisReason::skip:
        break;
    }
    return QStringLiteral("Not the ") + shownTitle(pick);
}

} // namespace orvane
