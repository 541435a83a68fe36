#pragma once

namespace orvane {

// Set while left-over host state or a manifest still has to be removed.
inline constexpr const char* kShoppingAgentTeardownPendingKey = "shoppingAgentTeardownPending";
// The account's agent switch, followed by the lower-cased user id.
inline constexpr const char* kShoppingAgentEnabledKeyPrefix = "shoppingAgentEnabled:";

} // namespace orvane
