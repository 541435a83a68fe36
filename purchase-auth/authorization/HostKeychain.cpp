/*
 * Reads, writes and removes login-keychain items, working around items that another program
 * created and this one may not delete. The public calls first turn their optional keychain into an
 * open one, then work on its backend and pass any failing status on as a MandateError. When
 * deletion is refused for ownership, the data is overwritten instead: with the new data on a
 * write, with a one-byte marker on a removal. Reads hide that marker, and a later store may fill
 * the marked item again, so code here that must see the marker uses copyData rather than read.
 */
#include "authorization/HostKeychain.h"

#include <QLoggingCategory>

namespace orvane {

namespace {

Q_LOGGING_CATEGORY(lcKeychain, "com.orvane.Keychain")

std::unexpected<MandateError> failure(KeychainStatus status)
{
    return std::unexpected(MandateError::keychain(statusCode(status)));
}

} // namespace

const QByteArray& HostKeychain::erasedMarker()
{
    // The length is given explicitly because the zero byte counts as data: the marker has size 1
    // and differs from an empty array.
    static const QByteArray marker(1, '\0');
    return marker;
}

std::optional<QString> HostKeychain::loginKeychainPath()
{
    return Keychain::loginKeychainPath();
}

std::expected<KeychainRef, MandateError> HostKeychain::login()
{
    const auto path = loginKeychainPath();
    if (!path)
        return failure(KeychainStatus::noSuchKeychain);
    auto opened = Keychain::openLogin(*path);
    if (!opened)
        return failure(opened.error());
    // Opening can succeed and still yield a null reference. Callers dereference the result without
    // a further check, so null becomes an error here, carrying the success status for want of
    // another.
    if (!*opened)
        return failure(KeychainStatus::success);
    return *opened;
}

std::expected<KeychainRef, MandateError> HostKeychain::resolve(const KeychainRef& keychain)
{
    // On success the reference is non-null, whether passed in or freshly opened. Callers keep it
    // in a local so the backend outlives their use of it.
    if (keychain)
        return keychain;
    return login();
}

std::expected<std::optional<QByteArray>, MandateError> HostKeychain::copyData(const QString& service,
                                                                              const QString& account,
                                                                              KeychainBackend& keychain)
{
    const auto result = keychain.copy(service, account, true);
    if (result.status == KeychainStatus::itemNotFound)
        return std::nullopt;
    // Success without data falls through to the failure below, so an empty optional means only
    // that the item does not exist.
    if (result.status == KeychainStatus::success && result.data)
        return result.data;
    return failure(result.status);
}

std::expected<std::optional<QByteArray>, MandateError> HostKeychain::read(const QString& service,
                                                                          const QString& account,
                                                                          const KeychainRef& keychain)
{
    auto opened = resolve(keychain);
    if (!opened)
        return std::unexpected(opened.error());
    auto data = copyData(service, account, **opened);
    // An absent item or an error does not equal the marker and is returned unchanged by the last
    // line.
    if (data && *data == erasedMarker())
        return std::nullopt;
    return data;
}

std::expected<void, MandateError> HostKeychain::write(const QByteArray& data, const QString& service,
                                                      const QString& account, const QString& label,
                                                      const QStringList& trusting, const KeychainRef& keychain)
{
    // The access list is complete before the keychain is opened, so a path that cannot be trusted
    // fails the write while the old item is still untouched.
    QList<KeychainTrustedApplication> applications;
    auto self = Keychain::trustedApplication(std::nullopt);
    if (!self)
        return failure(self.error());
    applications << *self;
    for (const QString& path : trusting) {
        auto application = Keychain::trustedApplication(path);
        if (!application)
            return failure(application.error());
        applications << *application;
    }
    auto access = Keychain::makeAccess(label, applications);
    if (!access)
        return failure(access.error());

    auto opened = resolve(keychain);
    if (!opened)
        return std::unexpected(opened.error());
    KeychainBackend& backend = **opened;

    const KeychainNewItem item{service, account, label, *access, KeychainAccessibility::unspecified};
    // Adding comes first, so the common case of a new item needs no removal; only a duplicate
    // leads to the replacement below.
    const KeychainStatus added = backend.add(item, data);
    if (added == KeychainStatus::success)
        return {};
    if (added != KeychainStatus::duplicateItem)
        return failure(added);

    // The old data must be in hand before anything is removed, or it could not be restored. If it
    // cannot be read, the write stops with the item intact. A marker counts as data here, so an
    // erased item can be replaced.
    const auto previous = copyData(service, account, backend);
    if (!previous || !*previous)
        return failure(KeychainStatus::duplicateItem);

    const KeychainStatus removed = backend.remove(service, account);
    switch (removed) {
    case KeychainStatus::success:
    // Someone else removed the item in the meantime; the way is free for the second add all the
    // same.
    case KeychainStatus::itemNotFound: {
        const KeychainStatus readded = backend.add(item, data);
        if (readded == KeychainStatus::success)
            return {};
        // Put the previous data back so a failed write loses nothing; its own outcome cannot help.
        backend.add(item, **previous);
        // The caller gets the status of the failed add, whatever the restore did. A restored item
        // has the old data but the new label and access list.
        return failure(readded);
    }
    // The item may not be deleted by this program, so only its data changes; its label and access
    // list stay as they were, and `trusting` has no effect.
    case KeychainStatus::invalidOwnerEdit:
        return updateInPlace(data, service, account, backend);
    default:
        return failure(removed);
    }
}

std::expected<void, MandateError> HostKeychain::updateData(const QByteArray& data, const QString& service,
                                                           const QString& account, KeychainBackend& keychain)
{
    // A missing item is an error here, since an update does not create one.
    const KeychainStatus status = keychain.update(service, account, data);
    if (status != KeychainStatus::success)
        return failure(status);
    return {};
}

std::expected<void, MandateError> HostKeychain::updateInPlace(const QByteArray& data, const QString& service,
                                                              const QString& account, KeychainBackend& keychain)
{
    // Logs name the service only; neither the account nor the data is written out.
    qCInfo(lcKeychain, "%s: written from another path, updated in place", qUtf8Printable(service));
    return updateData(data, service, account, keychain);
}

std::expected<void, MandateError> HostKeychain::erase(const QString& service, const QString& account,
                                                      KeychainBackend& keychain)
{
    qCInfo(lcKeychain, "%s: written from another path, erased", qUtf8Printable(service));
    // After this, read reports the item as absent, though it still occupies its service and
    // account and a plain add finds a duplicate.
    return updateData(erasedMarker(), service, account, keychain);
}

std::expected<HostKeychain::Removal, MandateError> HostKeychain::removeItem(const QString& service,
                                                                            const QString& account,
                                                                            KeychainBackend& keychain)
{
    const KeychainStatus status = keychain.remove(service, account);
    switch (status) {
    case KeychainStatus::success:
        return Removal::deleted;
    case KeychainStatus::itemNotFound:
        return Removal::absent;
    // Erasing is reported apart from deleting because it can succeed again and again on the same
    // item, so it cannot show who came first.
    case KeychainStatus::invalidOwnerEdit:
        if (auto erased = erase(service, account, keychain); !erased)
            return std::unexpected(erased.error());
        return Removal::erased;
    default:
        return failure(status);
    }
}

std::expected<bool, MandateError> HostKeychain::claim(const QString& service, const QString& account,
                                                      const KeychainRef& keychain)
{
    auto opened = resolve(keychain);
    if (!opened)
        return std::unexpected(opened.error());
    auto removal = removeItem(service, account, **opened);
    if (!removal)
        return std::unexpected(removal.error());
    // Two callers racing for one item get success and itemNotFound from the backend, hence true
    // and false. An erased item gives false to both.
    return *removal == Removal::deleted;
}

std::expected<void, MandateError> HostKeychain::deleteItem(const QString& service, const QString& account,
                                                           const KeychainRef& keychain)
{
    // claim without its answer: an item that could only be erased, or none, is no error either.
    if (auto claimed = claim(service, account, keychain); !claimed)
        return std::unexpected(claimed.error());
    return {};
}

std::expected<void, MandateError> HostKeychain::store(const QByteArray& data, const QString& service,
                                                      const QString& account, bool replacing,
                                                      const KeychainRef& keychain)
{
    auto opened = resolve(keychain);
    if (!opened)
        return std::unexpected(opened.error());
    KeychainBackend& backend = **opened;

    // Replacing goes straight to the update, so it cannot create an item by accident.
    if (replacing)
        return updateData(data, service, account, backend);

    // Unlike write, this sets no label or access list but limits the item to this device while it
    // is unlocked.
    const KeychainNewItem item{service, account, std::nullopt, std::nullopt,
                               KeychainAccessibility::whenUnlockedThisDeviceOnly};
    const KeychainStatus added = backend.add(item, data);
    if (added == KeychainStatus::success)
        return {};
    if (added != KeychainStatus::duplicateItem)
        return failure(added);
    // The duplicate may be just a marker. If claim could only erase an item, the next store gets
    // duplicateItem, finds the marker here and updates it in place. Real data is left alone, and
    // so is an item that cannot be read; both end in duplicateItem.
    const auto existing = copyData(service, account, backend);
    if (existing && *existing && **existing == erasedMarker())
        return updateData(data, service, account, backend);
    return failure(KeychainStatus::duplicateItem);
}

} // namespace orvane
