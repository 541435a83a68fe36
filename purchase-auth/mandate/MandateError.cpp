/*
 * Turns an error into a short text for diagnostics; only a keychain error carries its status, so
 * the other cases ignore that field.
 */
#include "mandate/MandateError.h"

namespace orvane {

QString MandateError::name() const
{
    switch (kind) {
    case Kind::keychain:
        return QStringLiteral("keychain(%1)").arg(status);
    case Kind::invalidPayload:
        return QStringLiteral("invalidPayload");
    case Kind::invalidSignature:
        return QStringLiteral("invalidSignature");
    case Kind::purchaseMismatch:
        return QStringLiteral("purchaseMismatch");
    case Kind::expired:
        return QStringLiteral("expired");
    case Kind::replayed:
        return QStringLiteral("replayed");
    case Kind::unavailable:
        return QStringLiteral("unavailable");
    case Kind::notEnrolled:
        return QStringLiteral("notEnrolled");
    }
    // Reached only when kind holds a value that is none of the enumerators.
    return QStringLiteral("unknown");
}

} // namespace orvane
