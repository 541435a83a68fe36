/*
 * Finds one user's stored wallet device id and passes it on only when it parses as a UUID, so a
 * damaged value reads as a missing one.
 */
#include "checkout/LinkWalletDevice.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/strict/Strict.h"
#include "session/JwtClaims.h"

namespace orvane {

std::optional<QString> linkWalletDeviceID(const std::optional<QString>& userID, const Defaults& defaults)
{
    if (!userID)
        return std::nullopt;
    const std::optional<QString> stored = defaults.stringValue(QLatin1String(kLinkWalletDeviceIDPrefix) + *userID);
    if (!stored || !strict::parseUuid(*stored))
        return std::nullopt;
    // The stored text goes out as it was written.
    return stored;
}

std::optional<QString> linkWalletDeviceID()
{
    return linkWalletDeviceID(currentSessionAccount(), *Defaults::standard());
}

} // namespace orvane
