#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The claims of a token's payload segment: base64url with or without padding, holding a JSON
// object. The signature is not checked: claims only key local state, never an access decision.
std::optional<QJsonObject> jwtPayload(const QString& segment);

// One string claim of an access token's payload.
std::optional<QString> jwtStringClaim(const std::optional<QString>& token, const QString& name);

// The signed-in user's id, the "sub" claim.
std::optional<QString> jwtSubject(const std::optional<QString>& token);

// The signed-in account: the subject of the stored session's access token; absent when signed out.
std::optional<QString> currentSessionAccount();

// Whether two account ids name the same account; two absent ids count as the same.
inline bool sameAccount(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a == b;
}

} // namespace orvane
