#pragma once

#include "authorization/PurchaseKeyHardware.h"
#include "mandate/MandateError.h"
#include "mandate/PurchaseKeyEnrollment.h"
#include "mandate/PurchaseMandate.h"
#include "mandate/PurchaseTerms.h"
#include "mandate/SignedPurchaseMandate.h"

#include "foundation/json/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

namespace orvane {

// The signing key's record in the keychain, as JSON: enrollment (plain form), keyBlob (base64),
// replaces (UUID texts), registered and keyVersion (left out when absent).
struct StoredPurchaseKey {
    PurchaseKeyEnrollment enrollment;
    QByteArray keyBlob;
    QList<QUuid> replaces;
    std::optional<bool> registered;
    std::optional<qint64> keyVersion;

    QByteArray encode() const;
    static json::Decoded<StoredPurchaseKey> decode(const QJsonValue& value);
};

// What enroll() hands the caller to register with the cloud API.
struct PurchaseKeyRegistration {
    PurchaseKeyEnrollment enrollment;
    SignedPurchaseMandate proof; // the enrollment's canonical JSON signed by this very key
    QList<QUuid> replacesDeviceIDs;
};

// This device's purchase key for one user and one audience (the cloud API origin). Holds no
// mutable state: every operation reads the record from the keychain again.
class PurchaseSigningKey final {
public:
    static constexpr const char* service = "com.orvane.purchase-signing.v1";
    static constexpr qint64 currentKeyVersion = 2;

    // The live wiring: a software key, its record in the login keychain. `loopback` says whether the
    // audience may be a loopback http origin (a cloud API run on this computer).
    PurchaseSigningKey(const QUuid& userID, const QString& audience,
                       LoopbackAudience loopback = LoopbackAudience::refused);
    // Another wiring (tests).
    PurchaseSigningKey(const QUuid& userID, const QString& audience, PurchaseKeyHardware hardware,
                       LoopbackAudience loopback = LoopbackAudience::refused);

    // Lower-case hex SHA-256 of audience + ":" + the user id in lower case.
    static QString account(const QUuid& userID, const QString& audience);

    const QUuid& userID() const { return m_userID; }
    const QString& audience() const { return m_audience; }

    std::expected<std::optional<PurchaseKeyEnrollment>, MandateError> localEnrollment() const;
    // Only a confirmed record of the current key version.
    std::expected<std::optional<PurchaseKeyEnrollment>, MandateError> registeredEnrollment() const;
    // Reuses a current-version key that still signs, writing nothing; otherwise creates a key whose
    // record replaces the old one and lists the device ids it replaces.
    std::expected<PurchaseKeyRegistration, MandateError> enroll() const;
    // The server took this enrollment: mark the record registered and forget what it replaces.
    std::expected<void, MandateError> confirmRegistered(const PurchaseKeyEnrollment& enrollment) const;
    // A mandate for these terms, good for executorSigningLifetime seconds from `now`.
    std::expected<SignedPurchaseMandate, MandateError> signPurchase(const PurchaseTerms& terms, const QUuid& nonce,
                                                                    qint64 now) const;
    std::expected<SignedPurchaseMandate, MandateError> signPurchase(const PurchaseMandate& mandate, qint64 now) const;
    // Removes (or erases) the record; no record is no error.
    std::expected<void, MandateError> removeLocalEnrollment() const;

private:
    std::expected<std::optional<StoredPurchaseKey>, MandateError> loadStored() const;
    std::expected<SignedPurchaseMandate, MandateError> signPayload(const QByteArray& text,
                                                                   const StoredPurchaseKey& record) const;

    QUuid m_userID;
    LoopbackAudience m_loopback = LoopbackAudience::refused;
    QString m_audience;
    PurchaseKeyHardware m_hardware;
};

} // namespace orvane
