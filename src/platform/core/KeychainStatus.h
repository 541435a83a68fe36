#pragma once

#include <QString>

#include <cstdint>

namespace orvane {

// The Keychain's result codes, with the Security framework's values, so callers and stored
// diagnostics see the same numbers on every platform. Any other value may occur as well: a
// backend passes on what it cannot name, and tests script arbitrary statuses.
enum class KeychainStatus : std::int32_t {
    success = 0,
    unimplemented = -4,
    io = -36,
    param = -50,
    allocate = -108,
    userCanceled = -128,
    notAvailable = -25291, // no keychain service can be reached
    readOnly = -25292,
    authFailed = -25293,
    noSuchKeychain = -25294,
    invalidKeychain = -25295,
    duplicateItem = -25299,
    itemNotFound = -25300,
    interactionNotAllowed = -25308, // locked, and this process may not ask the user
    invalidOwnerEdit = -25244,      // the item belongs to another program
    decode = -26275,
    missingEntitlement = -34018,
};

constexpr std::int32_t statusCode(KeychainStatus status)
{
    return static_cast<std::int32_t>(status);
}

// "itemNotFound (-25300)"; unnamed values as the bare number.
QString describeKeychainStatus(KeychainStatus status);

} // namespace orvane
