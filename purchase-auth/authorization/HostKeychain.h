#pragma once

#include "mandate/MandateError.h"
#include "platform/core/Keychain.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace orvane {

// The library's one door to the Keychain: generic-password items of the user's login keychain,
// named by service and account. Every operation takes an optional keychain; without one it opens
// the login keychain anew for the call. Every failure is MandateError::keychain(status). Holds no
// state; safe from any thread.
class HostKeychain {
public:
    HostKeychain() = delete;

    // One zero byte: what is left of an item that may not be deleted. Reads treat it as absent.
    static const QByteArray& erasedMarker();

    // The login keychain's path under the home folder of the user's password-database entry; absent
    // when there is no entry or no home folder. On Linux it only names the keychain: the Secret
    // Service's default collection stands in for the file.
    static std::optional<QString> loginKeychainPath();
    // keychain(-25294) without a path; otherwise what opening answers.
    static std::expected<KeychainRef, MandateError> login();

    // Adds the item with a label and an access list trusting the calling program and then each
    // path of `trusting`; replaces an existing item. A failure leaves the previous data in place
    // (unless restoring it fails as well).
    static std::expected<void, MandateError> write(const QByteArray& data, const QString& service,
                                                   const QString& account, const QString& label,
                                                   const QStringList& trusting, const KeychainRef& keychain = {});
    // The item's data; absent when there is no item or it holds the erased marker.
    static std::expected<std::optional<QByteArray>, MandateError> read(const QString& service, const QString& account,
                                                                       const KeychainRef& keychain = {});
    // Removes the item; true only when this call deleted it (an item that could only be erased, or
    // none, gives false). Of several callers at most one gets true.
    static std::expected<bool, MandateError> claim(const QString& service, const QString& account,
                                                   const KeychainRef& keychain = {});
    // `replacing` true changes the data of the existing item (no item: keychain(-25300)); false adds
    // a new item, taking over an erased one.
    static std::expected<void, MandateError> store(const QByteArray& data, const QString& service,
                                                   const QString& account, bool replacing,
                                                   const KeychainRef& keychain = {});
    // Removes the item; no error when there is none. (`delete` is a C++ keyword.)
    static std::expected<void, MandateError> deleteItem(const QString& service, const QString& account,
                                                        const KeychainRef& keychain = {});

private:
    enum class Removal { deleted, absent, erased };

    static std::expected<KeychainRef, MandateError> resolve(const KeychainRef& keychain);
    static std::expected<std::optional<QByteArray>, MandateError> copyData(const QString& service,
                                                                           const QString& account,
                                                                           KeychainBackend& keychain);
    static std::expected<Removal, MandateError> removeItem(const QString& service, const QString& account,
                                                           KeychainBackend& keychain);
    // Replaces only the data of an existing item.
    static std::expected<void, MandateError> updateData(const QByteArray& data, const QString& service,
                                                        const QString& account, KeychainBackend& keychain);
    static std::expected<void, MandateError> updateInPlace(const QByteArray& data, const QString& service,
                                                           const QString& account, KeychainBackend& keychain);
    static std::expected<void, MandateError> erase(const QString& service, const QString& account,
                                                   KeychainBackend& keychain);
};

} // namespace orvane
