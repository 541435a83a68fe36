#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

namespace orvane {

// A signed text (a mandate's or an enrollment's canonical JSON) with the standard base64 of the
// DER ECDSA P-256/SHA-256 signature over its UTF-8 bytes. Never re-serialised on the way.
struct SignedPurchaseMandate {
    QString signedPayload;
    QString signature;

    // The keys signed_payload and signature, both required strings.
    static json::Decoded<SignedPurchaseMandate> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
