/*
 * Turns a header object and a claims object into JSON and base64url again on each request, so a
 * builder can be changed and asked for another token. The setters return the builder itself for
 * chaining. token() joins the encoded parts with dots, and broken() starts from the same state but
 * leaves out or spoils one part.
 */
#include "JwtBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvane {

JwtBuilder::JwtBuilder()
    : m_header{{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}}
    , m_signature("unsigned-test-signature")
{
}

JwtBuilder& JwtBuilder::claim(const QString& name, const QJsonValue& value)
{
    // Inserting under a name already present replaces the value, so exp(1).exp(2) leaves 2.
    m_payload.insert(name, value);
    return *this;
}

JwtBuilder& JwtBuilder::without(const QString& name)
{
    m_payload.remove(name);
    return *this;
}

JwtBuilder& JwtBuilder::signature(const QByteArray& raw)
{
    m_signature = raw;
    return *this;
}

QByteArray JwtBuilder::base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray JwtBuilder::encodedHeader() const
{
    return base64Url(QJsonDocument(m_header).toJson(QJsonDocument::Compact));
}

QByteArray JwtBuilder::encodedPayload() const
{
    return base64Url(QJsonDocument(m_payload).toJson(QJsonDocument::Compact));
}

QString JwtBuilder::token() const
{
    return QString::fromLatin1(encodedHeader() + '.' + encodedPayload() + '.' + base64Url(m_signature));
}

QString JwtBuilder::broken(Broken form) const
{
    QByteArray payload;
    switch (form) {
    case Broken::TwoParts:
        return QString::fromLatin1(encodedHeader() + '.' + encodedPayload());
    case Broken::BadBase64:
        payload = encodedPayload();
        // The mark goes in after the first base64 group of four. An empty claims object encodes to
        // just "e30", and there qMin puts it at the end, because inserting past the end would pad
        // with spaces.
        payload.insert(qMin<qsizetype>(4, payload.size()), '!');
        break;
    case Broken::PayloadNotJson:
        payload = base64Url("{\"sub\": not json");
        break;
    case Broken::PayloadArray:
        payload = base64Url(QJsonDocument(QJsonArray{m_payload}).toJson(QJsonDocument::Compact));
        break;
    }
    return QString::fromLatin1(encodedHeader() + '.' + payload + '.' + base64Url(m_signature));
}

} // namespace orvane
