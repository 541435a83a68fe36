#pragma once

#include "commerce/CommerceShippingProfile.h"

#include <optional>

namespace orvane::ShoppingAgentSetup {

// Hands new checkout details (none after a removal) to this Mac's shopping agent: while the agent is on for the
// signed-in user, the profile in the native host's stored state is replaced. False only when the stored state
// could not be rewritten and may still hold the old details; the failure is logged.
bool updateProfile(const std::optional<CommerceShippingProfile>& profile);

} // namespace orvane::ShoppingAgentSetup
