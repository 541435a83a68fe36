#pragma once

#include "foundation/json/Json.h"

namespace orvane {

// Reply of the shipping-profile removal: whether a saved profile was removed.
struct CommerceShippingClearResponse {
    bool cleared = false;

    static json::Decoded<CommerceShippingClearResponse> decode(const QJsonValue& value);
};

} // namespace orvane
