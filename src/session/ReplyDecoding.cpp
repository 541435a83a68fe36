#include "session/ReplyDecoding.h"

#include "session/ApiLogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace orvane {

json::Decoded<QJsonValue> parseReplyBody(const QByteArray& body)
{
    // Qt's parser takes only an object or an array at the top; one element of an array written around the body is the
    // body itself, whatever its kind. Two values, or none, are not one body.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + body + ']', &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(json::DecodeError::corrupted(
            QStringLiteral("The given data was not valid JSON (%1)").arg(error.errorString())));
    const QJsonArray wrapped = doc.array();
    if (wrapped.size() != 1)
        return std::unexpected(json::DecodeError::corrupted(QStringLiteral("The given data was not valid JSON")));
    return wrapped.at(0);
}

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
    systemLog(QStringLiteral("[Orvane] DECODE ERROR for %1: %2 | bodyBytes=%3").arg(path, error.description(), bytes));
    qCCritical(apiLogger).noquote()
        << QStringLiteral("Decode error for %1: %2, bodyBytes=%3").arg(path, localizedDescription(error), bytes);
}

} // namespace orvane
