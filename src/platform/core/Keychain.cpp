/*
 * Process-wide front of the login keychain: it chooses which backend opens, keeps the state of
 * unlock prompts and can refuse calls on the GUI thread. Deleting an item runs from the home
 * folder lookup through the keychain path and openLogin to the backend's remove. The replaceable
 * callbacks share one mutex and are copied out before being called, while the flags are
 * independent atomics.
 */
#include "platform/core/Keychain.h"

#include "platform/core/KeychainSecretService.h"
#include "platform/core/UserRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <atomic>
#include <mutex>
#include <utility>

namespace orvane {

namespace {

// Guards the three std::function globals: the login opener, the home lookup and the prompt
// observer.
std::mutex g_mutex;
Keychain::LoginOpener g_loginOpener;
UserDatabaseHomeLookup g_homeLookup;
std::atomic<bool> g_interactionAllowed{true};
std::atomic<bool> g_promptDeclined{false};
std::atomic<bool> g_promptsEnded{false};
std::atomic<bool> g_refuseGuiThread{false};
Keychain::PromptObserver g_promptObserver;

Q_LOGGING_CATEGORY(lcKeychainGuard, "com.orvane.Keychain")

std::optional<QString> passwordDatabaseHome()
{
    const std::optional<UserRecord> record = currentUserRecord();
    if (!record || record->homeFolder.isEmpty())
        return std::nullopt;
    return record->homeFolder;
}

} // namespace

std::expected<KeychainRef, KeychainStatus> Keychain::openLogin(const QString& path)
{
    // Comes before the opener is chosen, so a replaced opener is refused on the GUI thread as
    // well.
    if (refusedHere("openLogin"))
        return std::unexpected(KeychainStatus::notAvailable);
    LoginOpener opener;
    {
        // Held only for the copy: the opener runs unlocked, so it may call setLoginOpener itself
        // without deadlocking.
        std::lock_guard lock(g_mutex);
        opener = g_loginOpener;
    }
    if (opener)
        return opener(path);
    return SecretServiceKeychain::openDefault();
}

std::optional<QString> Keychain::loginKeychainPath()
{
    const auto home = userDatabaseHome();
    if (!home)
        return std::nullopt;
    return *home + QStringLiteral("/Library/Keychains/login.keychain-db");
}

KeychainStatus Keychain::deleteItem(const KeychainDeleteQuery& query)
{
    const auto path = loginKeychainPath();
    if (!path)
        return KeychainStatus::noSuchKeychain;
    const auto keychain = openLogin(*path);
    if (!keychain)
        return keychain.error();
    // An opener may succeed and still hand back a null pointer; that counts as having no keychain.
    if (!*keychain)
        return KeychainStatus::noSuchKeychain;
    return (*keychain)->remove(query.service, query.account);
}

Keychain::LoginOpener Keychain::setLoginOpener(LoginOpener opener)
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_loginOpener, std::move(opener));
}

std::expected<KeychainTrustedApplication, KeychainStatus> Keychain::trustedApplication(
    const std::optional<QString>& path)
{
    if (!path) {
        // On Linux this link points to the running program's executable; an empty target means it
        // could not be resolved.
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        if (self.isEmpty())
            return std::unexpected(KeychainStatus::param);
        return KeychainTrustedApplication{self};
    }
    if (path->isEmpty() || !QDir::isAbsolutePath(*path))
        return std::unexpected(KeychainStatus::param);
    return KeychainTrustedApplication{*path};
}

std::expected<KeychainAccess, KeychainStatus> Keychain::makeAccess(
    const QString& description, const QList<KeychainTrustedApplication>& applications)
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

void Keychain::setPromptObserver(PromptObserver observer)
{
    std::lock_guard lock(g_mutex);
    g_promptObserver = std::move(observer);
}

void Keychain::reportPrompt(PromptEvent event)
{
    // Asking and turnedAway leave the flag alone. For example, declined sets it, a following
    // turnedAway keeps it set, and foundOpen clears it. The flag changes before the observer runs,
    // so an observer that reads promptDeclined() sees the new state.
    if (event == PromptEvent::declined)
        g_promptDeclined.store(true);
    else if (event == PromptEvent::unlocked || event == PromptEvent::foundOpen)
        g_promptDeclined.store(false);
    PromptObserver observer;
    {
        std::lock_guard lock(g_mutex);
        observer = g_promptObserver;
    }
    if (observer)
        observer(event);
}

bool Keychain::promptDeclined()
{
    return g_promptDeclined.load();
}

void Keychain::askAgain()
{
    g_promptDeclined.store(false);
}

void Keychain::endPrompts()
{
    // Set before the waiting call is released, so that promptsEnded() already answers true when
    // that call resumes.
    g_promptsEnded.store(true);
    SecretServiceKeychain::leavePrompts();
}

bool Keychain::promptsEnded()
{
    return g_promptsEnded.load();
}

void Keychain::refuseGuiThreadCalls(bool refuse)
{
    g_refuseGuiThread.store(refuse);
}

bool Keychain::refusedHere(const char* what)
{
    if (!g_refuseGuiThread.load())
        return false;
    const QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is no GUI thread to compare with, so the call goes
    // through.
    if (!application || QThread::currentThread() != application->thread())
        return false;
    qCCritical(lcKeychainGuard, "keyring call on the GUI thread refused: %s", what);
    return true;
}

std::optional<QString> userDatabaseHome()
{
    UserDatabaseHomeLookup lookup;
    {
        std::lock_guard lock(g_mutex);
        lookup = g_homeLookup;
    }
    // A replaced lookup has the last word: when it answers absent, the password database is not
    // asked.
    return lookup ? lookup() : passwordDatabaseHome();
}

UserDatabaseHomeLookup setUserDatabaseHomeLookup(UserDatabaseHomeLookup lookup)
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_homeLookup, std::move(lookup));
}

} // namespace orvane
