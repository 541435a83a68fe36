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

// This device's purchase key for one user and one audience (the cloud API origin), kept in one keychain record per
// user: a record made for another audience (the server's address changed) is replaced by the next enroll(), never
// kept beside it. Holds no mutable state: every operation reads the record from the keychain again.
class PurchaseSigningKey final {
public:
    static constexpr const char* service = "com.orvane.purchase-signing.v1";
    static constexpr qint64 currentKeyVersion = 2;

    // The live wiring: a software key, its record in the login keychain. `loopback` says whether the
    // audience may be a loopback http origin (a cloud API run on this computer).
    PurchaseSigningKey(const QUuid& userID, const QString& audience,
                       LoopbackAudience loopback = LoopbackAudience::refused);
    // Another wiring (tests). `earlier` reaches the record where a key was kept before it was kept once per
    // account; a record found only there is moved to `hardware`'s.
    PurchaseSigningKey(const QUuid& userID, const QString& audience, PurchaseKeyHardware hardware,
                       LoopbackAudience loopback = LoopbackAudience::refused,
                       std::optional<PurchaseKeyHardware> earlier = std::nullopt);

    // The record's account: lower-case hex SHA-256 of the user id in lower case. One record per account, whatever
    // server address it was made for.
    static QString account(const QUuid& userID);
    // Where the record was kept before, one per server address: lower-case hex SHA-256 of audience + ":" + the user
    // id in lower case.
    static QString accountForAudience(const QUuid& userID, const QString& audience);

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
    // The server no longer takes this key: the record is kept as one the next enroll() replaces with a new key that
    // names this one among those it replaces. No record is no error.
    std::expected<void, MandateError> setAside() const;
    // Removes (or erases) the record; no record is no error.
    std::expected<void, MandateError> removeLocalEnrollment() const;

private:
    // The account's record, whatever audience it was made for.
    std::expected<std::optional<StoredPurchaseKey>, MandateError> loadStored() const;
    // The record, only when made for this audience.
    std::expected<std::optional<StoredPurchaseKey>, MandateError> loadOwn() const;
    // The record kept for this audience before records were kept once per account, moved to the account's record.
    std::expected<std::optional<QByteArray>, MandateError> moveEarlierRecord() const;
    std::expected<SignedPurchaseMandate, MandateError> signPayload(const QByteArray& text,
                                                                   const StoredPurchaseKey& record) const;

    QUuid m_userID;
    LoopbackAudience m_loopback = LoopbackAudience::refused;
    QString m_audience;
    PurchaseKeyHardware m_hardware;
    std::optional<PurchaseKeyHardware> m_earlier;
};

} // namespace orvane
