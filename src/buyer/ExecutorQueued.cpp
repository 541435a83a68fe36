/*
 * Reduces a confirm reply to one answer, which is true only when state and safety status both
 * match.
 */
#include "buyer/ExecutorQueued.h"

#include "commerce/CommerceRunVocabulary.h"

namespace orvane {

std::optional<bool> executorQueued(const std::optional<CommerceRunConfirmResponse>& reply)
{
    if (!reply)
        return std::nullopt;
    return reply->state == CommerceRunState::kRunning && reply->safetyStatus == CommerceRunStep::kExecutorQueued;
}

} // namespace orvane
