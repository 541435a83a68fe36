#pragma once

#include <QString>

#include <optional>

namespace orvane {

// The error of every cloud call. The request id helps support find the server's log; it is never
// part of what the user sees.
struct EngineAPIError {
    enum class Kind { serverError, invalidResponse, validationError, notFound, rateLimited, engineOffline, timeout };

    Kind kind = Kind::engineOffline;
    int statusCode = 0;               // serverError
    QString message;                  // serverError, validationError, notFound
    std::optional<QString> requestId; // serverError, validationError, notFound, rateLimited
    QString raw;                      // invalidResponse
    std::optional<qint64> retryAfter; // rateLimited, whole seconds, 0 to a day (parseRetryAfter)

    static EngineAPIError serverError(int statusCode, QString message, std::optional<QString> requestId);
    static EngineAPIError invalidResponse(QString raw);
    static EngineAPIError validationError(QString message, std::optional<QString> requestId);
    // "Auth expired — please sign in again": a 401 that no refresh of the session could answer.
    static EngineAPIError authExpired();
    static EngineAPIError notFound(QString message, std::optional<QString> requestId);
    static EngineAPIError rateLimited(std::optional<qint64> retryAfter, std::optional<QString> requestId);
    static EngineAPIError engineOffline();
    static EngineAPIError timeout();

    bool operator==(const EngineAPIError&) const = default;

    // The sentence the user sees.
    QString description() const;
};

} // namespace orvane
