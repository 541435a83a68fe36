#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <expected>

namespace orvane::engine {

// Compact JWTs signed with HMAC-SHA256.
namespace jwt {

enum class VerifyError { Malformed, UnsupportedAlgorithm, BadSignature };

QByteArray sign(const QJsonObject& claims, const QByteArray& secret);

// The claims of a token whose signature checks out; the expiry is the caller's to judge.
std::expected<QJsonObject, VerifyError> verify(const QByteArray& token, const QByteArray& secret);

} // namespace jwt

// Compares two byte strings in time that depends only on their lengths.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

} // namespace orvane::engine
