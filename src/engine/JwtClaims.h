#pragma once

#include <QString>

#include <optional>

namespace orvane {

// One string claim of an access token's payload. The signature is not checked: the claims only key
// local state, never an access decision.
std::optional<QString> jwtStringClaim(const std::optional<QString>& token, const QString& name);

// The signed-in user's id, the "sub" claim.
std::optional<QString> jwtSubject(const std::optional<QString>& token);

} // namespace orvane
