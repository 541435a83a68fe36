/*
 * Sorts the result of the Gmail code exchange into connected, refused or unconfirmed, depending on
 * whether the server gave a definite answer.
 */
#include "engine/GmailCallbackOutcome.h"

namespace orvane {

GmailCallbackOutcome gmailCallbackOutcome(const RequestOutcome<QJsonObject>& result)
{
    // Only a JSON boolean true matches; a missing key, the string "true" or the number 1 counts as
    // refused.
    if (result)
        return result->value(QStringLiteral("connected")) == QJsonValue(true) ? GmailCallbackOutcome::connected
                                                                              : GmailCallbackOutcome::refused;
    const auto* error = std::get_if<EngineAPIError>(&result.error());
    if (!error)
        return GmailCallbackOutcome::refused;
    switch (error->kind) {
    case EngineAPIError::Kind::serverError:
        // A 503 may have struck after the connection was made, so it stays open; a status below
        // 500 is a definite no.
        return error->statusCode >= 500 ? GmailCallbackOutcome::unconfirmed : GmailCallbackOutcome::refused;
    case EngineAPIError::Kind::engineOffline:
    case EngineAPIError::Kind::timeout:
        return GmailCallbackOutcome::unconfirmed;
    case EngineAPIError::Kind::invalidResponse:
    case EngineAPIError::Kind::validationError:
    case EngineAPIError::Kind::notFound:
    case EngineAPIError::Kind::rateLimited:
        return GmailCallbackOutcome::refused;
    }
    return GmailCallbackOutcome::refused;
}

} // namespace orvane
