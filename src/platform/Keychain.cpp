/*
 * Supplies the process-wide settings around the login keychain and the user's home folder. Opening
 * goes to an installed opener if there is one, otherwise to the Secret Service; the home lookup
 * likewise falls back to the password database. Both setters return the previous hook, so a caller
 * can put it back.
 */
#include "platform/Keychain.h"

#include "platform/KeychainSecretService.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// Guards the two hooks below; the interaction flag is atomic and needs no lock.
std::mutex g_mutex;
Keychain::LoginOpener g_loginOpener;
UserDatabaseHomeLookup g_homeLookup;
std::atomic<bool> g_interactionAllowed{true};

std::optional<QString> passwordDatabaseHome()
{
    const uid_t uid = getuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer was too small for the entry, so it doubles, for instance from 16384
    // to 32768, and the lookup runs again.
    while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // A user without an entry leaves `found` null even when the call reports no error.
    if (!found || !found->pw_dir || found->pw_dir[0] == '\0')
        return std::nullopt;
    return QString::fromLocal8Bit(found->pw_dir);
}

} // namespace

std::expected<KeychainRef, KeychainStatus> Keychain::openLogin(const QString& path)
{
    LoginOpener opener;
    {
        // The hook is copied under the lock and called after its release, so an opener may itself
        // call setLoginOpener() without deadlocking.
        std::lock_guard lock(g_mutex);
        opener = g_loginOpener;
    }
    if (opener)
        return opener(path);
    return SecretServiceKeychain::openDefault();
}

Keychain::LoginOpener Keychain::setLoginOpener(LoginOpener opener)
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_loginOpener, std::move(opener));
}

std::expected<KeychainTrustedApplication, KeychainStatus>
Keychain::trustedApplication(const std::optional<QString>& path)
{
    if (!path) {
        // The link resolves to the running executable; an empty target means it could not be read.
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        if (self.isEmpty())
            return std::unexpected(KeychainStatus::param);
        return KeychainTrustedApplication{self};
    }
    if (path->isEmpty() || !QDir::isAbsolutePath(*path))
        return std::unexpected(KeychainStatus::param);
    return KeychainTrustedApplication{*path};
}

std::expected<KeychainAccess, KeychainStatus> Keychain::makeAccess(const QString& description,
                                                                   const QList<KeychainTrustedApplication>& applications)
{
    return KeychainAccess{description, applications};
}

void Keychain::setUserInteractionAllowed(bool allowed)
{
    g_interactionAllowed.store(allowed);
}

bool Keychain::userInteractionAllowed()
{
    return g_interactionAllowed.load();
}

std::optional<QString> userDatabaseHome()
{
    UserDatabaseHomeLookup lookup;
    {
        std::lock_guard lock(g_mutex);
        lookup = g_homeLookup;
    }
    return lookup ? lookup() : passwordDatabaseHome();
}

UserDatabaseHomeLookup setUserDatabaseHomeLookup(UserDatabaseHomeLookup lookup)
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_homeLookup, std::move(lookup));
}

} // namespace orvane
