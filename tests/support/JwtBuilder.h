#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace orvane {

// The user id most tests sign in with: a version-4 UUID in lower case, as the sign-in service sends it.
inline const QString kTestUserId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Unsigned JSON web tokens for tests: header.payload.signature in base64url without padding.
// The signature is fixed filler; nothing in the application verifies it.
//   JwtBuilder().sub("user-1").exp(now + 3600).sessionId("s-1").token()
class JwtBuilder {
public:
    JwtBuilder();

    JwtBuilder& sub(const QString& subject) { return claim(QStringLiteral("sub"), subject); }
    JwtBuilder& email(const QString& email) { return claim(QStringLiteral("email"), email); }
    JwtBuilder& sessionId(const QString& id) { return claim(QStringLiteral("session_id"), id); }
    JwtBuilder& iss(const QString& issuer) { return claim(QStringLiteral("iss"), issuer); }
    // Seconds since the Unix epoch.
    JwtBuilder& exp(qint64 seconds) { return claim(QStringLiteral("exp"), QJsonValue(seconds)); }
    JwtBuilder& exp(const QDateTime& at) { return exp(at.toSecsSinceEpoch()); }
    JwtBuilder& iat(qint64 seconds) { return claim(QStringLiteral("iat"), QJsonValue(seconds)); }
    JwtBuilder& iat(const QDateTime& at) { return iat(at.toSecsSinceEpoch()); }
    // Any claim, of any JSON type (a string "exp", a null "sub", …).
    JwtBuilder& claim(const QString& name, const QJsonValue& value);
    JwtBuilder& without(const QString& name);
    JwtBuilder& signature(const QByteArray& raw);

    QJsonObject header() const { return m_header; }
    QJsonObject payload() const { return m_payload; }

    // The well-formed token.
    QString token() const;

    enum class Broken {
        TwoParts,       // header.payload, no signature part
        BadBase64,      // a character outside base64url inside the payload; a lenient decoder that
                        // skips it would still read the claims
        PayloadNotJson, // the payload decodes to text that is not JSON
        PayloadArray,   // the payload is a JSON array holding the claims object
    };
    QString broken(Broken form) const;

    static QByteArray base64Url(const QByteArray& data);

private:
    QByteArray encodedHeader() const;
    QByteArray encodedPayload() const;

    QJsonObject m_header;
    QJsonObject m_payload;
    QByteArray m_signature;
};

} // namespace orvane
