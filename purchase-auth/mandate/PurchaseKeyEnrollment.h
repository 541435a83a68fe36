#pragma once

#include "mandate/MandateError.h"

#include "foundation/json/Json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <expected>

namespace orvane {

// The public description of one purchase key: the user it signs for, the cloud API origin it is
// enrolled for, its device id and its P-256 public key (65-byte uncompressed X9.63 point).
struct PurchaseKeyEnrollment {
    QUuid userID;
    QString audience;
    QUuid deviceID;
    QByteArray publicKey;

    static constexpr const char* purpose = "orvane.device-key.v1";

    // The text the key signs as its proof of possession: five keys in ascending order, lower-case
    // UUIDs, standard base64 of the key. invalidPayload when the audience is not a sequence of
    // Unicode scalar values.
    std::expected<QByteArray, MandateError> canonicalJSON() const;

    // Plain form for storage inside larger documents: keys userID, audience, deviceID, publicKey;
    // UUIDs written upper-case and read in either case; publicKey as standard base64.
    QJsonObject encode() const;
    static json::Decoded<PurchaseKeyEnrollment> decode(const QJsonValue& value);

    friend bool operator==(const PurchaseKeyEnrollment&, const PurchaseKeyEnrollment&) = default;
};

} // namespace orvane
