/*
 * Turns a Keychain status into text: a switch finds the enumerator's name, and the public function
 * joins it to the number or falls back to the number alone.
 */
#include "platform/core/KeychainStatus.h"

namespace orvane {

namespace {

const char* statusName(KeychainStatus status)
{
    // Without a default label, compilers that check switches over enums can warn when a new
    // enumerator has no name here.
    switch (status) {
    case KeychainStatus::success:
        return "success";
    case KeychainStatus::unimplemented:
        return "unimplemented";
    case KeychainStatus::io:
        return "io";
    case KeychainStatus::param:
        return "param";
    case KeychainStatus::allocate:
        return "allocate";
    case KeychainStatus::userCanceled:
        return "userCanceled";
    case KeychainStatus::notAvailable:
        return "notAvailable";
    case KeychainStatus::readOnly:
        return "readOnly";
    case KeychainStatus::authFailed:
        return "authFailed";
    case KeychainStatus::noSuchKeychain:
        return "noSuchKeychain";
    case KeychainStatus::invalidKeychain:
        return "invalidKeychain";
    case KeychainStatus::duplicateItem:
        return "duplicateItem";
    case KeychainStatus::itemNotFound:
        return "itemNotFound";
    case KeychainStatus::interactionNotAllowed:
        return "interactionNotAllowed";
    case KeychainStatus::invalidOwnerEdit:
        return "invalidOwnerEdit";
    case KeychainStatus::decode:
        return "decode";
    case KeychainStatus::missingEntitlement:
        return "missingEntitlement";
    }
    // Reached by values outside the enumerators, which the enum's fixed underlying type allows;
    // null tells the caller to print the bare number.
    return nullptr;
}

} // namespace

QString describeKeychainStatus(KeychainStatus status)
{
    const char* name = statusName(status);
    if (!name)
        return QString::number(statusCode(status));
    // The second arg fills %2 because no name holds a percent sign; io gives "io (-36)".
    return QStringLiteral("%1 (%2)").arg(QLatin1String(name)).arg(statusCode(status));
}

} // namespace orvane
