/*
 * Reads string claims by narrowing a token step by step: split at the dots, decode the middle
 * part, parse its JSON, look up the name. A failure at any step yields an absent value, so callers
 * cannot tell a malformed token from a missing claim.
 */
#include "session/JwtClaims.h"

#include "foundation/json/Json.h"
#include "foundation/strict/Strict.h"
#include "session/AuthSessionStore.h"

#include <QStringList>

namespace orvane {

std::optional<QJsonObject> jwtPayload(const QString& segment)
{
    QString payload = segment;
    payload.replace(u'-', u'+').replace(u'_', u'/');
    // A segment of 6 characters gains two padding signs, one of 8 gains none.
    while (payload.size() % 4 != 0)
        payload.append(u'=');
    // Strict: a character outside the alphabet fails instead of being skipped.
    const auto decoded = strict::base64Decode(payload);
    if (!decoded)
        return std::nullopt;
    if (auto object = json::decodeBytes<QJsonObject>(*decoded))
        return std::move(*object);
    return std::nullopt;
}

std::optional<QString> jwtStringClaim(const std::optional<QString>& token, const QString& name)
{
    if (!token)
        return std::nullopt;
    const QStringList parts = token->split(u'.', Qt::SkipEmptyParts);
    // The split dropped empty parts, so a token with an empty signature, "a.b.", counts two and is
    // refused.
    if (parts.size() != 3)
        return std::nullopt;
    const auto claims = jwtPayload(parts.at(1));
    if (!claims)
        return std::nullopt;
    const QJsonValue value = claims->value(name);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> jwtSubject(const std::optional<QString>& token)
{
    return jwtStringClaim(token, QStringLiteral("sub"));
}

std::optional<QString> currentSessionAccount()
{
    const auto session = loadSessionSnapshot();
    return jwtSubject(session ? std::optional(session->accessToken) : std::nullopt);
}

} // namespace orvane
