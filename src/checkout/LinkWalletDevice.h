#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace orvane {

class Defaults;

// The Link wallet runs store this Mac's wallet device id per user under this prefix and the user id.
inline constexpr const char* kLinkWalletDeviceIDPrefix = "linkWalletDeviceID:";

// The stored device id of `userID` when it reads as a UUID; none without a user, a value, or a UUID.
std::optional<QString> linkWalletDeviceID(const std::optional<QString>& userID, const Defaults& defaults);
// The same for the signed-in user, from the standard defaults.
std::optional<QString> linkWalletDeviceID();

} // namespace orvane
