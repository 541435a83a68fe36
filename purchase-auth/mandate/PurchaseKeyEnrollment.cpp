/*
 * Writes a key enrollment in two forms. canonicalJSON gives the exact bytes to be signed, with
 * snake_case keys and a purpose entry, while encode and decode handle a plain JSON object with
 * different key names and no purpose. The two forms are not interchangeable.
 */
#include "mandate/PurchaseKeyEnrollment.h"

#include "mandate/CanonicalJson.h"
#include "mandate/MandateFormat.h"

#include "foundation/strict/Strict.h"

namespace orvane {

std::expected<QByteArray, MandateError> PurchaseKeyEnrollment::canonicalJSON() const
{
    // The listing order here has no effect: the map sorts the keys, so the text runs audience,
    // device_id, public_key, purpose, user_id.
    const CanonicalTextFields fields{
        {QStringLiteral("purpose"), QString::fromLatin1(purpose)},
        {QStringLiteral("user_id"), mandate_format::lowercaseUuidText(userID)},
        {QStringLiteral("audience"), audience},
        {QStringLiteral("device_id"), mandate_format::lowercaseUuidText(deviceID)},
        {QStringLiteral("public_key"), QString::fromLatin1(publicKey.toBase64())},
    };
    const auto fragments = canonicalJSONFields(fields);
    // Only the audience can make this fail, as the other values and all the keys are ASCII.
    auto text = fragments ? canonicalJSONObject(*fragments) : std::nullopt;
    if (!text)
        return std::unexpected(MandateError::invalidPayload());
    return std::move(*text);
}

QJsonObject PurchaseKeyEnrollment::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("userID"), strict::uuidString(userID));
    o.insert(QStringLiteral("audience"), audience);
    o.insert(QStringLiteral("deviceID"), strict::uuidString(deviceID));
    o.insert(QStringLiteral("publicKey"), QString::fromLatin1(publicKey.toBase64()));
    return o;
}

namespace {

// Writes to out only when the text was read and parsed; otherwise the failure stays in the reader
// and out keeps its earlier value.
void readUuid(json::ObjectReader& r, const QString& key, QUuid& out)
{
    QString text;
    r.read(key, text);
    if (!r.ok())
        return;
    const auto uuid = strict::parseUuid(text);
    if (!uuid) {
        r.fail(key, QStringLiteral("UUID text"));
        return;
    }
    out = *uuid;
}

} // namespace

json::Decoded<PurchaseKeyEnrollment> PurchaseKeyEnrollment::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    PurchaseKeyEnrollment e;
    readUuid(r, QStringLiteral("userID"), e.userID);
    r.read(QStringLiteral("audience"), e.audience);
    readUuid(r, QStringLiteral("deviceID"), e.deviceID);
    QString key;
    r.read(QStringLiteral("publicKey"), key);
    // The key text is decoded only while the reader has no error, so base64 is not reported as the
    // problem when an earlier read already failed.
    if (r.ok()) {
        const auto bytes = strict::base64Decode(key);
        if (!bytes)
            r.fail(QStringLiteral("publicKey"), QStringLiteral("standard base64"));
        else
            e.publicKey = *bytes;
    }
    return r.finish(std::move(e));
}

} // namespace orvane
