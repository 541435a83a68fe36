/*
 * Makes the errors of cloud calls and turns them into the user's sentence. Each factory sets the
 * kind and the fields that belong to it and leaves the others at their defaults, which matters
 * because equality compares every field. `description()` then switches on the kind and reads only
 * that kind's fields.
 */
#include "session/EngineAPIError.h"

namespace orvane {

EngineAPIError EngineAPIError::serverError(int statusCode, QString message, std::optional<QString> requestId)
{
    EngineAPIError e;
    e.kind = Kind::serverError;
    e.statusCode = statusCode;
    e.message = std::move(message);
    e.requestId = std::move(requestId);
    return e;
}

EngineAPIError EngineAPIError::invalidResponse(QString raw)
{
    EngineAPIError e;
    e.kind = Kind::invalidResponse;
    // The raw reply is only carried along; `description()` shows a fixed sentence without it.
    e.raw = std::move(raw);
    return e;
}

EngineAPIError EngineAPIError::validationError(QString message, std::optional<QString> requestId)
{
    EngineAPIError e;
    e.kind = Kind::validationError;
    e.message = std::move(message);
    e.requestId = std::move(requestId);
    return e;
}

EngineAPIError EngineAPIError::authExpired()
{
    // Shares the kind `validationError`, so code that looks only at the kind cannot tell it from
    // other validation errors.
    return validationError(QStringLiteral("Auth expired — please sign in again"), std::nullopt);
}

EngineAPIError EngineAPIError::notFound(QString message, std::optional<QString> requestId)
{
    EngineAPIError e;
    e.kind = Kind::notFound;
    e.message = std::move(message);
    e.requestId = std::move(requestId);
    return e;
}

EngineAPIError EngineAPIError::rateLimited(std::optional<qint64> retryAfter, std::optional<QString> requestId)
{
    EngineAPIError e;
    e.kind = Kind::rateLimited;
    e.retryAfter = retryAfter;
    e.requestId = std::move(requestId);
    return e;
}

EngineAPIError EngineAPIError::engineOffline()
{
    EngineAPIError e;
    e.kind = Kind::engineOffline;
    return e;
}

EngineAPIError EngineAPIError::timeout()
{
    EngineAPIError e;
    e.kind = Kind::timeout;
    return e;
}

QString EngineAPIError::description() const
{
    switch (kind) {
    case Kind::serverError:
        // Both values are filled in by one `arg` call, so a "%1" inside the server's message stays
        // as it is.
        return QStringLiteral("Server error (%1): %2").arg(QString::number(statusCode), message);
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from engine");
    case Kind::validationError:
        return QStringLiteral("Validation error: ") + message;
    case Kind::notFound:
        return QStringLiteral("Not found: ") + message;
    case Kind::rateLimited:
        // Tests whether a value is there, not its size: a wait of 0 reads "try again in 0s".
        if (retryAfter)
            return QStringLiteral("Too many requests — try again in %1s").arg(*retryAfter);
        return QStringLiteral("Too many requests — try again shortly");
    case Kind::engineOffline:
        return QStringLiteral("Engine is not running");
    case Kind::timeout:
        return QStringLiteral("Engine is busy…");
    }
    // Reached only if `kind` holds a value outside the enum, as every case above returns.
    return {};
}

} // namespace orvane
