#pragma once

#include "session/AuthSessionStore.h"
#include "session/EngineAPIError.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <variant>

namespace orvane {

// The time-out class of a call: 0…6 stand for 3, 10, 30, 150, 45, 120 and 60 seconds.
enum class RequestTimeout : std::uint8_t { s3 = 0, s10 = 1, s30 = 2, s150 = 3, s45 = 4, s120 = 5, s60 = 6 };

using RequestTimeoutTable = std::array<std::chrono::milliseconds, 7>;
inline constexpr RequestTimeoutTable kRequestTimeouts{
    std::chrono::seconds(3),  std::chrono::seconds(10),  std::chrono::seconds(30), std::chrono::seconds(150),
    std::chrono::seconds(45), std::chrono::seconds(120), std::chrono::seconds(60),
};

inline std::chrono::milliseconds interval(const RequestTimeoutTable& table, RequestTimeout timeout)
{
    return table.at(static_cast<std::size_t>(timeout));
}

// A failure of a download's own file handling, passed to the caller unchanged.
struct FileHandlingError {
    QString message;
    bool operator==(const FileHandlingError&) const = default;
    QString description() const { return message; }
};

// What a call's completion gets instead of a value.
using RequestError = std::variant<EngineAPIError, AuthSessionError, FileHandlingError>;

QString description(const RequestError& error);

// The pipeline's "the session changed while the call was out": the reply belongs to a session that is gone.
inline bool isSessionChanged(const RequestError& error)
{
    const auto* session = std::get_if<AuthSessionError>(&error);
    return session && *session == AuthSessionError::changed;
}

// Whether the call ended only because the session is over: it changed while the call was out, or nobody is signed
// in now and a 401 found no session to renew. Expected around a sign-out, so not a failure to log.
bool isSessionEnd(const RequestError& error);
// Logs `line` followed by the error's description in the API log at error level, unless the call ended only with
// the session.
void logRequestFailure(const QString& line, const RequestError& error);

template <class T>
using RequestOutcome = std::expected<T, RequestError>;

} // namespace orvane
