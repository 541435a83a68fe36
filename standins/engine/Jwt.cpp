/*
 * Makes and checks compact tokens of three base64url segments: header, claims and signature.
 * sign() joins the first two and appends their HMAC; verify() takes the same steps backwards, from
 * shape to algorithm to signature, and decodes the claims last. The secret must be the same on
 * both sides.
 */
#include "Jwt.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QList>
#include <QMessageAuthenticationCode>

namespace orvane::engine {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray hmac(const QByteArray& data, const QByteArray& secret)
{
    return QMessageAuthenticationCode::hash(data, secret, QCryptographicHash::Sha256);
}

// Decoding stops at a character outside the alphabet instead of skipping it, so a garbled segment
// is refused, as is valid JSON that isn't an object.
std::optional<QJsonObject> decodeObject(const QByteArray& segment)
{
    auto decoded = QByteArray::fromBase64Encoding(segment, QByteArray::Base64UrlEncoding
                                                               | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Each differing byte leaves bits in diff, and the loop runs to the end even after a mismatch.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

namespace jwt {

QByteArray sign(const QJsonObject& claims, const QByteArray& secret)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    // The signature covers the encoded text, not the JSON.
    const QByteArray signingInput = QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(kBase64Url) + '.'
                                    + QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
    return signingInput + '.' + hmac(signingInput, secret).toBase64(kBase64Url);
}

std::expected<QJsonObject, VerifyError> verify(const QByteArray& token, const QByteArray& secret)
{
    const QList<QByteArray> parts = token.split('.');
    // "a.b", "a.b.c.d" and "a..c" all fail here, so the three segments below can be used without
    // further checks.
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty())
        return std::unexpected(VerifyError::Malformed);
    const auto header = decodeObject(parts[0]);
    if (!header)
        return std::unexpected(VerifyError::Malformed);
    // Only our own algorithm: a token that names "none" or another algorithm is refused outright.
    if (header->value(QStringLiteral("alg")).toString() != QStringLiteral("HS256"))
        return std::unexpected(VerifyError::UnsupportedAlgorithm);
    auto signature = QByteArray::fromBase64Encoding(parts[2], QByteArray::Base64UrlEncoding
                                                                  | QByteArray::AbortOnBase64DecodingErrors);
    if (!signature)
        return std::unexpected(VerifyError::Malformed);
    // The HMAC is taken over the segments as received. Encoding the parsed JSON again could give
    // other bytes and refuse a good token.
    if (!constantTimeEquals(*signature, hmac(parts[0] + '.' + parts[1], secret)))
        return std::unexpected(VerifyError::BadSignature);
    // Read only once the signature matches, so claims from a token signed with another secret are
    // never parsed.
    const auto claims = decodeObject(parts[1]);
    if (!claims)
        return std::unexpected(VerifyError::Malformed);
    return *claims;
}

} // namespace jwt

} // namespace orvane::engine
