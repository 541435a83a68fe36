#pragma once

#include "commerce/CommerceRunConfirmResponse.h"

#include <optional>

namespace orvane {

// Whether the shopping agent has taken the run over in the user's Chrome: state "running" with safety status
// "executor_queued". None without a reply.
std::optional<bool> executorQueued(const std::optional<CommerceRunConfirmResponse>& reply);

} // namespace orvane
