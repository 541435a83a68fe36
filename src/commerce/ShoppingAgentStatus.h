#pragma once

#include "foundation/json/Json.h"

#include <optional>

namespace orvane {

// Whether the shopping agent is on for the account and which of its abilities are enabled. Decoded only.
struct ShoppingAgentStatus {
    bool enabled = false;
    std::optional<bool> contactSeller;
    std::optional<bool> marketplace;
    std::optional<bool> extensionLeasing; // the executor in the user's own browser; readers take absent as true

    static json::Decoded<ShoppingAgentStatus> decode(const QJsonValue& value);
};

} // namespace orvane
