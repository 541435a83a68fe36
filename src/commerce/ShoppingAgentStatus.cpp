#include "commerce/ShoppingAgentStatus.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kShoppingAgentStatusFields = json::fields<ShoppingAgentStatus>(
    json::required("enabled", &ShoppingAgentStatus::enabled),
    json::optional("contact_seller", &ShoppingAgentStatus::contactSeller),
    json::optional("marketplace", &ShoppingAgentStatus::marketplace),
    json::optional("extension_leasing", &ShoppingAgentStatus::extensionLeasing));

} // namespace

json::Decoded<ShoppingAgentStatus> ShoppingAgentStatus::decode(const QJsonValue& value)
{
    return kShoppingAgentStatusFields.decode(value);
}

} // namespace orvane
