/*
 * Reads a string claim from the middle part of a three-part token, giving none as soon as a step
 * fails, so callers need no error handling of their own.
 */
#include "engine/JwtClaims.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace orvane {

std::optional<QString> jwtStringClaim(const std::optional<QString>& token, const QString& name)
{
    if (!token)
        return std::nullopt;
    // Empty parts are dropped before counting, so a token ending in a dot with no signature has
    // two parts and yields none.
    const QStringList parts = token->split(u'.', Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    QString payload = parts.at(1);
    // Tokens use the URL alphabet without padding; a payload of 6 characters gets two "=" to reach
    // 8.
    payload.replace(u'-', u'+').replace(u'_', u'/');
    while (payload.size() % 4 != 0)
        payload.append(u'=');
    // Strict: any character outside the alphabet (non-Latin-1 ones become '?') fails instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue value = doc.object().value(name);
    // A missing claim and a numeric one both end here.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> jwtSubject(const std::optional<QString>& token)
{
    return jwtStringClaim(token, QStringLiteral("sub"));
}

} // namespace orvane
