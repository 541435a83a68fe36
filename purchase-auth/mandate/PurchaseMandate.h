#pragma once

#include "mandate/MandateError.h"
#include "mandate/MandateFormat.h"
#include "mandate/PurchaseKeyEnrollment.h"
#include "mandate/PurchaseTerms.h"

#include "foundation/json/Json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

namespace orvane {

struct SignedPurchaseMandate;

// One purchase the user approved, bound to a user, an audience, a device, a run, a one-time
// nonce and an expiry. Its canonical JSON is the exact text that is signed and verified.
struct PurchaseMandate {
    QString purpose;
    QString userID;
    QString audience;
    QString deviceID;
    QString runID;
    QString merchantOrigin;
    std::optional<QString> productID;
    std::optional<QString> variantID;
    QString title;
    QString options;
    qint64 quantity = 0;
    QString confirmedTotal;
    QString confirmedGrandTotal;
    QString unitPrice;
    QString currency;
    QString nonce;
    qint64 expiresAt = 0;

    static constexpr const char* purposeV1 = "orvane.purchase.v1";

    // Lifetimes in seconds.
    static constexpr qint64 maximumLifetime = 4200;
    static constexpr qint64 executorSigningLifetime = 3900;
    static constexpr qint64 signingLifetime = 1500;

    // Limits of the signed text and of the fields.
    static constexpr qsizetype maximumPayloadBytes = 8192;
    static constexpr qsizetype maximumIdentifierScalars = 256;
    static constexpr qsizetype maximumTextScalars = 512;
    static constexpr qint64 minimumQuantity = 1;
    static constexpr qint64 maximumQuantity = 1000;

    // Memberwise; the UUIDs are written as lower-case text. No checks.
    static PurchaseMandate make(const QUuid& userID, const QString& audience, const QUuid& deviceID, const QUuid& runID,
                                const QString& merchantOrigin, const std::optional<QString>& productID,
                                const std::optional<QString>& variantID, const QString& title, const QString& options,
                                qint64 quantity, const QString& confirmedTotal, const QString& confirmedGrandTotal,
                                const QString& unitPrice, const QString& currency, const QUuid& nonce,
                                qint64 expiresAt);

    // From the cloud API's terms and this device's enrollment. Only a lower-case UUID run id passes.
    static std::expected<PurchaseMandate, MandateError> make(const PurchaseTerms& terms,
                                                             const PurchaseKeyEnrollment& enrollment,
                                                             const QUuid& nonce, qint64 expiresAt);

    // Seventeen keys in ascending order, null for an absent product or variant; invalidPayload when
    // a text is not a sequence of Unicode scalar values.
    std::expected<QByteArray, MandateError> canonicalJSON() const;

    // Form checks in a fixed order (invalidPayload), then the lifetime window (expired). The audience
    // is an https origin; a loopback http one only where `loopback` accepts it.
    std::expected<void, MandateError> validate(qint64 now, LoopbackAudience loopback = LoopbackAudience::refused) const;
    // Whether the purchase the terms state (the store, product, texts, quantity, amounts and currency) passes the
    // form checks a mandate made from them must pass, and whether their title and options read as shown: no control
    // or direction characters. The run id is left to the mandate's making.
    static bool purchaseFieldsValid(const PurchaseTerms& terms);

    // Plain JSON form: the seventeen snake_case keys, absent optionals left out.
    QJsonObject encode() const;
    // Reads the plain form: keys in any order, unknown keys ignored, product_id and variant_id
    // absent or null.
    static json::Decoded<PurchaseMandate> decode(const QJsonValue& value);

    // Checks the envelope against the trusted key (65-byte X9.63 P-256 point) and returns the
    // mandate it carries when the payload is its own canonical text, the signature verifies and
    // the mandate validates at `now` (with `loopback` as validate takes it).
    static std::expected<PurchaseMandate, MandateError> open(const SignedPurchaseMandate& signedMandate,
                                                             const QByteArray& trustedPublicKey, qint64 now,
                                                             LoopbackAudience loopback = LoopbackAudience::refused);
    // As open, and the opened mandate must be exactly `expected` (purchaseMismatch otherwise).
    static std::expected<PurchaseMandate, MandateError> verify(const SignedPurchaseMandate& signedMandate,
                                                               const QByteArray& trustedPublicKey,
                                                               const PurchaseMandate& expected, qint64 now,
                                                               LoopbackAudience loopback = LoopbackAudience::refused);

    // "Approve up to USD 27.50 including shipping and tax at https://shop.example"
    QString approvalReason() const;

    friend bool operator==(const PurchaseMandate&, const PurchaseMandate&) = default;
};

} // namespace orvane
