/*
 * Creates one adapter per flag store on first use and returns that same one afterwards; the
 * application object must exist by then, since it becomes the adapter's parent and so deletes it.
 */
#include "canvas/peer/PeerRowFlags.h"

#include "flags/ExpertiseFlagStore.h"
#include "flags/RecommendationFlagStore.h"

#include <QCoreApplication>

namespace orvane {

ExpertiseFlags& sharedExpertiseFlags()
{
    static auto* const flags = new StoreRowFlags<ExpertiseFlagStore, ExpertiseItem, ExpertiseFlagReason>(
        ExpertiseFlagStore::shared(), QCoreApplication::instance());
    return *flags;
}

RecommendationFlags* sharedRecommendationFlags()
{
    static auto* const flags = new StoreRowFlags<RecommendationFlagStore, RecommendItem, RecommendationFlagReason>(
        RecommendationFlagStore::shared(), QCoreApplication::instance());
    return flags;
}

} // namespace orvane
