/*
 * Words decode errors for two logs: the system log gets the error's own description, the API log
 * one of two fixed sentences chosen by the error's kind.
 */
#include "session/ReplyDecoding.h"

#include "session/ApiLogger.h"

namespace orvane {

QString localizedDescription(const json::DecodeError& error)
{
    switch (error.kind) {
    case json::DecodeError::Kind::KeyNotFound:
    case json::DecodeError::Kind::ValueNotFound:
        return QStringLiteral("The data couldn’t be read because it is missing.");
    case json::DecodeError::Kind::TypeMismatch:
    case json::DecodeError::Kind::DataCorrupted:
        break;
    }
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}

void logDecodeFailure(const QString& path, const json::DecodeError& error, qsizetype bodyBytes)
{
    const QString bytes = QString::number(bodyBytes);
    // One call with all the arguments substitutes in a single pass, so a percent sequence inside
    // the path is not taken for a placeholder.
    systemLog(QStringLiteral("[Orvane] DECODE ERROR for %1: %2 | bodyBytes=%3").arg(path, error.description(), bytes));
    qCCritical(apiLogger).noquote()
        << QStringLiteral("Decode error for %1: %2, bodyBytes=%3").arg(path, localizedDescription(error), bytes);
}

} // namespace orvane
