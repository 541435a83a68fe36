#pragma once

#include "mandate/MandateError.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

// The five operations through which the purchase signing key reaches its key material and its
// keychain record. The live wiring here is a software P-256 key: its private key exists only as
// the PKCS#8 blob inside the record, which lives in the login keychain (there is no hardware-bound
// key store to put it in on this platform).
struct PurchaseKeyHardware {
    struct CreatedKey {
        QByteArray publicKey; // 65-byte uncompressed X9.63 point
        QByteArray blob;      // what `sign` re-creates the key from
    };

    std::function<std::expected<CreatedKey, MandateError>()> createKey;
    // DER ECDSA P-256/SHA-256 signature of the payload with the key in the blob.
    std::function<std::expected<QByteArray, MandateError>(const QByteArray& payload, const QByteArray& blob)> sign;
    std::function<std::expected<std::optional<QByteArray>, MandateError>()> read;
    std::function<std::expected<void, MandateError>(const QByteArray& data, bool replacing)> write;
    std::function<std::expected<void, MandateError>()> remove;

    // createKey fails with unavailable when the login keychain cannot be opened (the key would have
    // nowhere to live) and with unavailable when the crypto library fails; sign fails with unavailable
    // when the blob holds no P-256 key or signing fails. read, write and remove are HostKeychain's
    // read, store and delete of the record's item in the login keychain.
    static PurchaseKeyHardware live(const QString& service, const QString& account);
};

} // namespace orvane
