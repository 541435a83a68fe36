#include "canvas/peer/PeerRowFlags.h"

#include "flags/ExpertiseFlagStore.h"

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
    return nullptr;
}

} // namespace orvane
