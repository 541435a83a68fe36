/*
 * Puts in place, updates and removes what the Chrome helper works from: one host state item in the
 * keychain, a manifest at each browser path and the relay file for login codes. Set-up and refresh
 * load the shipping details, build a state with `hostState` and pass it to `apply`, which writes
 * the three in turn; `teardown` removes them. Smaller changes read the stored state, alter it and
 * write it back. A shared profile generation tells a load that newer details were saved while it
 * ran. The functions that reach the keyring do so on the calling thread, so callers queue them on
 * `KeychainQueue`.
 */
#include "sources/ShoppingAgentSetup.h"

#include "ChromeNativeHost.h"
#include "authorization/HostKeychain.h"
#include "authorization/PurchaseSigningKey.h"
#include "commerce/CommerceShippingProfile.h"
#include "config/Configuration.h"
#include "foundation/files/AtomicFile.h"
#include "foundation/log/Log.h"
#include "foundation/queue/GuiTurn.h"
#include "foundation/strict/Strict.h"
#include "platform/core/KeychainQueue.h"
#include "session/JwtClaims.h"
#include "sources/OtpOffers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>

#include <sys/stat.h>

#include <cerrno>

namespace orvane::ShoppingAgentSetup {

namespace {

// Raised by each profile update before its write starts. Whoever loads details notes the value
// first and compares it afterwards; a difference means the loaded details may be old. It is a
// plain integer without a lock, so reads and increments belong on one thread.
qint64 g_profileGeneration = 0;

// Together with `item()` this names a single keychain item shared by all accounts, which is why
// the user id inside the state has to be compared before one account changes it.
QString service()
{
    return QString::fromLatin1(HostState::service);
}

QString item()
{
    return QString::fromLatin1(HostState::account);
}

// The section model builds the same key on its own to read and remove the choice; the two have to
// change together.
QString switchKey(const QString& userID)
{
    return QLatin1String(kShoppingAgentEnabledKeyPrefix) + userID.toLower();
}

bool agentOn(const QString& userID, const Dependencies& deps)
{
    const std::shared_ptr<Defaults> defaults = deps.defaults();
    return defaults && defaults->boolValue(switchKey(userID)) == true;
}

bool relayEnabled(const QString& userID, const Dependencies& deps)
{
    const std::shared_ptr<Defaults> defaults = deps.defaults();
    return defaults && OtpOffers::isRelayEnabled(userID, *defaults);
}

// Drops slashes at both ends and keeps inner ones: "//a/b/" becomes "a/b". The host state and the
// key lookup both use this form; if only one of them did, they could name different audiences for
// the same server.
QString trimmedAudience(QString audience)
{
    while (audience.startsWith(u'/'))
        audience.remove(0, 1);
    while (audience.endsWith(u'/'))
        audience.chop(1);
    return audience;
}

// Values are matched by position, so this order has to follow the field order of
// `ShippingProfile`; swapping two fields of the same type would still compile.
ShippingProfile hostProfile(const CommerceShippingProfile& p)
{
    return {p.email, p.firstName, p.lastName, p.address1, p.address2, p.city, p.province, p.country, p.zip};
}

// Missing folders of `folder` are made 0700 one by one: the browser's own profile folder may be among them.
std::expected<void, FileError> makeFolders(const QString& folder)
{
    QStringList missing;
    // Climbs from `folder` to the nearest existing ancestor, putting each missing folder in front,
    // so parents are made first: with only /a present, /a/b/c gives /a/b, then /a/b/c. A dangling
    // link counts as not existing, so it is tested for by itself and ends the climb.
    for (QFileInfo at(folder); !at.exists() && !at.isSymLink(); at = QFileInfo(at.absolutePath())) {
        // The root is its own parent; without this stop the climb would not end there.
        if (at.absoluteFilePath() == at.absolutePath())
            break;
        missing.prepend(at.absoluteFilePath());
    }
    for (const QString& path : missing) {
        // Another process, such as the browser, may have made the folder since the check, so
        // EEXIST is no failure. Whether the path really is a folder is settled below.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(FileError{errno, QStringLiteral("mkdir"), path});
    }
    if (!QFileInfo(folder).isDir())
        return std::unexpected(FileError{ENOTDIR, QStringLiteral("mkdir"), folder});
    return {};
}

std::expected<void, QString> writeState(const HostState& state, const QString& hostPath, const Dependencies& deps)
{
    const QByteArray data = QJsonDocument(state.encode()).toJson(QJsonDocument::Compact);
    if (auto written = HostKeychain::write(data, service(), item(), QString::fromLatin1(HostState::label), {hostPath},
                                           deps.keychain);
        !written)
        return std::unexpected(written.error().name());
    return {};
}

// The stored state when it is this user's; none otherwise.
std::optional<HostState> ownStoredState(const std::optional<QString>& userID, const Dependencies& deps)
{
    // In the QA sidecar there is no own state, so `updateEnrollment` and `setLoginCodes` answer
    // false there without reading the keychain.
    if (deps.isQASidecar() || !userID)
        return std::nullopt;
    const auto stored = HostKeychain::read(service(), item(), deps.keychain);
    // A failed read and an absent item are treated alike: there is nothing to build an update on.
    if (!stored || !*stored)
        return std::nullopt;
    auto state = HostState::decode(QJsonDocument::fromJson(**stored).object());
    if (!state || state->user_id != userID->toLower())
        return std::nullopt;
    return *state;
}

// The writer used when none is given: `full` is the whole apply, otherwise the keychain write alone.
Writer defaultWriter(bool full, const Dependencies& deps)
{
    // The helper is looked up when the writer runs, not when it is made, and a missing helper
    // comes back as an ordinary write error.
    return [full, deps](const HostState& state) -> std::expected<void, QString> {
        const std::optional<QString> hostPath = helperExecutableURL(deps.executablePath());
        if (!hostPath)
            return std::unexpected(name(SetupError::hostMissing));
        return full ? apply(state, *hostPath, deps) : writeState(state, *hostPath, deps);
    };
}

} // namespace

QString description(SetupError error)
{
    switch (error) {
    case SetupError::signedOut:
        return QStringLiteral("Sign in to Nembry first.");
    case SetupError::hostMissing:
        return QStringLiteral("This copy of Nembry has no Chrome helper. Update Nembry and try again.");
    case SetupError::installFailed:
        break;
    }
    return QStringLiteral("Couldn't set up the Chrome helper on this computer. Try again.");
}

// The short form for logs and for the functions whose error is a string; the text for the user
// comes from `description`.
QString name(SetupError error)
{
    switch (error) {
    case SetupError::signedOut:
        return QStringLiteral("signedOut");
    case SetupError::hostMissing:
        return QStringLiteral("hostMissing");
    case SetupError::installFailed:
        break;
    }
    return QStringLiteral("installFailed");
}

// Nearly all of these are functions, not values, so the signed-in user, the defaults and the paths
// are looked up at each call. Work that waited in the queue therefore sees the account as it is
// when it runs.
Dependencies Dependencies::live()
{
    Dependencies deps;
    deps.signedInUserID = [] { return currentSessionAccount(); };
    deps.defaults = [] { return Defaults::standard(); };
    deps.loadShipping = [](EngineClient& engine, std::function<void(ShippingLoad)> completion) {
        engine.fetchShippingProfile(std::move(completion));
    };
    deps.purchaseKeyEnrollment = [](const QUuid& userID,
                                    const QString& audience) -> std::optional<PurchaseKeyEnrollment> {
        // A failed key lookup becomes none, and a state built from it is written without an
        // enrollment.
        const auto enrollment = PurchaseSigningKey(userID, audience).localEnrollment();
        if (!enrollment)
            return std::nullopt;
        return *enrollment;
    };
    deps.configDirectory = [] { return orvane::configDirectory(); };
    deps.manifestPaths = [] { return ChromeNativeHost::manifestURLs(); };
    deps.executablePath = [] { return std::optional<QString>(QCoreApplication::applicationFilePath()); };
    deps.apiBaseURL = [] { return orvane::apiBaseURL(); };
    deps.agentKeychainService = [] { return orvane::agentKeychainService(); };
    deps.isQASidecar = [] { return orvane::isQASidecar(); };
    deps.systemLog = [](const QString& line) { orvane::systemLog(line); };
    return deps;
}

qint64 profileGeneration()
{
    return g_profileGeneration;
}

// Finds the helper in the folder of the real executable. Links are resolved first: started as
// /usr/bin/app, a link to /opt/app/bin/app, it looks in /opt/app/bin. `canonicalFilePath` is empty
// for a path that does not exist, which gives none, as does a helper that is not an executable
// file.
std::optional<QString> helperExecutableURL(const std::optional<QString>& executablePath)
{
    if (!executablePath || executablePath->isEmpty())
        return std::nullopt;
    const QString executable = QFileInfo(*executablePath).canonicalFilePath();
    if (executable.isEmpty())
        return std::nullopt;
    const QFileInfo host(QFileInfo(executable).dir(), QString::fromLatin1(ChromeNativeHost::executableName));
    if (!host.isFile() || !host.isExecutable())
        return std::nullopt;
    return host.absoluteFilePath();
}

// Only builds the state; writing is up to `apply`. The user id is lower-cased here, and the
// ownership checks rely on that when they compare it. The login-code flag comes from the stored
// choice, not from the caller.
HostState hostState(const QString& userID, const std::optional<CommerceShippingProfile>& profile,
                    const std::optional<PurchaseKeyEnrollment>& enrollment, const Dependencies& deps)
{
    return HostState::make(userID.toLower(), trimmedAudience(deps.apiBaseURL()), deps.agentKeychainService(),
                           profile ? std::optional<ShippingProfile>(hostProfile(*profile)) : std::nullopt, enrollment,
                           relayEnabled(userID, deps));
}

// An id that is not a UUID has no key to look up and gives none. The lookup goes to the stored
// key, so this belongs on the keychain thread too.
std::optional<PurchaseKeyEnrollment> storedEnrollment(const QString& userID, const Dependencies& deps)
{
    const std::optional<QUuid> user = strict::parseUuid(userID);
    if (!user)
        return std::nullopt;
    return deps.purchaseKeyEnrollment(*user, trimmedAudience(deps.apiBaseURL()));
}

// Tells whose state is stored, whoever is signed in. None also covers a failed read and an item
// that cannot be decoded, so it does not prove that the keychain is empty.
std::optional<QString> currentState(const Dependencies& deps)
{
    const auto stored = HostKeychain::read(service(), item(), deps.keychain);
    if (!stored || !*stored)
        return std::nullopt;
    const auto state = HostState::decode(QJsonDocument::fromJson(**stored).object());
    if (!state)
        return std::nullopt;
    return state->user_id;
}

// Brings the helper's files and keychain item in line with the account's switch: tears down when
// the agent should not run, otherwise writes the state again with freshly loaded details.
void refresh(EngineClient& engine, const Dependencies& deps)
{
    if (deps.isQASidecar()) {
        deps.systemLog(QStringLiteral("[QA sidecar] skipped refresh()"));
        return;
    }
    const std::optional<QString> userID = deps.signedInUserID();
    // No path means one of three things: nobody is signed in, the agent is off for this user, or
    // the helper is missing. All three lead to the teardown below.
    const std::optional<QString> hostPath = userID && agentOn(*userID, deps)
                                                ? helperExecutableURL(deps.executablePath())
                                                : std::nullopt;
    if (!hostPath) {
        KeychainQueue::shared().post(QString::fromLatin1(KeychainPurpose::tidyUp), [deps] {
            const std::shared_ptr<Defaults> defaults = deps.defaults();
            const bool removed = teardown(deps);
            // The flag records whether something was left behind: a failed teardown sets it and a
            // later successful one clears it.
            if (defaults) {
                const QString pending = QString::fromLatin1(kShoppingAgentTeardownPendingKey);
                if (removed)
                    defaults->remove(pending);
                else
                    defaults->setBool(pending, true);
            }
        });
        return;
    }
    const qint64 generation = g_profileGeneration;
    deps.loadShipping(engine, [deps, user = *userID, hostPath = *hostPath, generation](ShippingLoad loaded) {
        // The load took time, and the user may have signed out, changed account or turned the
        // agent off; writing now would bring back what was just removed.
        if (deps.signedInUserID() != user || !agentOn(user, deps))
            return;
        // Decided here, done in the keyring's order: a sign-out or a details change asked for later runs after it.
        const QString purpose = QString::fromLatin1(KeychainPurpose::checkOutInChrome);
        // If the load began at generation 3 and a save raised it to 4 meanwhile, the loaded
        // details may be older than the saved ones and must not overwrite them.
        if (g_profileGeneration == generation && loaded) {
            KeychainQueue::shared().post(purpose, [deps, user, hostPath, profile = *loaded] {
                const HostState state = hostState(user, profile, storedEnrollment(user, deps), deps);
                if (auto applied = apply(state, hostPath, deps); !applied)
                    deps.systemLog(QStringLiteral("[Orvane] shopping agent refresh failed: ") + applied.error());
            });
            return;
        }
        // Details saved meanwhile, or the load failed: the stored profile stays.
        if (auto installed = install(hostPath, deps); !installed) {
            deps.systemLog(QStringLiteral("[Orvane] shopping agent refresh failed: ") + installed.error());
            return;
        }
        // Keeps the profile in the stored state and renews only the enrollment and the login-code
        // flag. Without a stored state of this user it does nothing.
        KeychainQueue::shared().post(purpose, [deps, user] {
            (void)updateEnrollment(user, storedEnrollment(user, deps), {}, deps);
        });
    });
}

// Second half of turning the agent on: loads the details, writes everything on the keychain thread
// and stores the switch last. Each wait is followed by a new check of the signed-in user, because
// the account can change during it.
void didEnroll(const DeviceKeyEnrollmentResult& registered, const QString& userID, const QString& hostPath,
               EngineClient& engine, std::function<void(SetupResult)> completion, const Dependencies& deps)
{
    // Always in a later turn, so callers see one order whatever the outcome.
    auto finish = [completion = std::move(completion)](SetupResult result) {
        runInLaterGuiTurn([completion, result] { completion(result); });
    };
    if (!registered) {
        finish(std::unexpected(SetupFailure(registered.error())));
        return;
    }
    const qint64 generation = g_profileGeneration;
    deps.loadShipping(engine, [deps, userID, hostPath, generation, finish](ShippingLoad loaded) {
        if (deps.signedInUserID() != userID) {
            finish(std::unexpected(SetupFailure(SetupError::signedOut)));
            return;
        }
        // A save during the load found the switch still off, so `handOnProfile` skipped it. Going
        // on would store the old details with nothing to replace them; failing lets the user try
        // again with the new ones.
        if (g_profileGeneration != generation) {
            finish(std::unexpected(SetupFailure(SetupError::installFailed)));
            return;
        }
        // A failed load writes the state without a profile; the next profile save fills it in.
        const std::optional<CommerceShippingProfile> profile = loaded ? *loaded : std::nullopt;
        KeychainQueue::shared().call<bool>(
            nullptr, QString::fromLatin1(KeychainPurpose::buy),
            [deps, userID, hostPath, profile] {
                const HostState state = hostState(userID, profile, storedEnrollment(userID, deps), deps);
                if (auto applied = apply(state, hostPath, deps); !applied) {
                    // `apply` may have written the keychain item before a later step failed, so
                    // what is there is removed and no half set-up remains under a switch that is
                    // off.
                    deps.systemLog(QStringLiteral("[Orvane] shopping agent setup failed: ") + applied.error());
                    (void)teardown(deps);
                    return false;
                }
                return true;
            },
            [deps, userID, finish](bool applied) {
                // Signed out while the keyring wrote: the sign-out's teardown came after, so the switch stays off.
                if (deps.signedInUserID() != userID) {
                    finish(std::unexpected(SetupFailure(SetupError::signedOut)));
                    return;
                }
                if (!applied) {
                    finish(std::unexpected(SetupFailure(SetupError::installFailed)));
                    return;
                }
                // Stored only now: until this key is true, refreshes and profile updates treat the
                // agent as off and do not work on an unfinished set-up.
                if (const std::shared_ptr<Defaults> defaults = deps.defaults())
                    defaults->setBool(switchKey(userID), true);
                finish({});
            },
            KeychainQueue::Ask::again);
    });
}

// Writes the keychain item, then the manifests, then the relay file, and stops at the first
// failure of the first two. Nothing is undone here, so callers clean up: `didEnroll` tears down
// and `handOnProfile` deletes the item.
std::expected<void, QString> apply(const HostState& state, const QString& hostPath, const Dependencies& deps)
{
    if (deps.isQASidecar()) {
        deps.systemLog(QStringLiteral("[QA sidecar] skipped apply()"));
        return {};
    }
    if (auto written = writeState(state, hostPath, deps); !written)
        return written;
    if (auto installed = install(hostPath, deps); !installed)
        return installed;
    const std::optional<QString> deviceID = state.enrollment ? std::optional<QString>(
                                                state.enrollment->deviceID.toString(QUuid::WithoutBraces).toLower())
                                                             : std::nullopt;
    // A relay file that cannot be written is only logged: checkout does not depend on login codes,
    // so the set-up still counts as done.
    if (auto relayed = OtpOffers::writeRelay(state.user_id, relayEnabled(state.user_id, deps), deviceID,
                                             deps.configDirectory());
        !relayed)
        deps.systemLog(QStringLiteral("[Orvane] login code switch not written for the agent: ")
                       + relayed.error().description());
    return {};
}

// Writes the same manifest to each path and stops at the first failure; paths already written keep
// theirs. Running it again is harmless, since each file is simply replaced.
std::expected<void, QString> install(const QString& hostPath, const Dependencies& deps)
{
    if (deps.isQASidecar()) {
        deps.systemLog(QStringLiteral("[QA sidecar] skipped install()"));
        return {};
    }
    const QByteArray manifest = ChromeNativeHost::manifest(hostPath);
    // The browser only reads the manifest; it is no secret.
    AtomicWriteOptions options;
    options.mode = 0644;
    for (const QString& path : deps.manifestPaths()) {
        if (auto made = makeFolders(QFileInfo(path).absolutePath()); !made)
            return std::unexpected(made.error().description());
        if (auto written = writeFileAtomically(path, manifest, options); !written)
            return std::unexpected(written.error().description());
    }
    return {};
}

// Tries all parts even when one fails, so a stubborn manifest does not keep the keychain item
// alive. False means that something may be left and the caller should note it as pending. It does
// not look at whose state it removes; `turnOff` checks that beforehand.
bool teardown(const Dependencies& deps)
{
    if (deps.isQASidecar()) {
        deps.systemLog(QStringLiteral("[QA sidecar] skipped teardown()"));
        return true;
    }
    OtpOffers::removeRelayFile(deps.configDirectory());
    bool manifestsRemoved = true;
    for (const QString& path : deps.manifestPaths()) {
        // A failed removal still counts when nothing is left at the path.
        if (!QFile::remove(path) && QFileInfo(path).exists())
            manifestsRemoved = false;
    }
    if (auto deleted = HostKeychain::deleteItem(service(), item(), deps.keychain); !deleted) {
        deps.systemLog(QStringLiteral("[Orvane] shopping agent handoff item not removed: ") + deleted.error().name());
        return false;
    }
    return manifestsRemoved;
}

// Does the whole update on the calling thread, keyring included; the overload with a completion
// queues that part.
bool updateProfile(const std::optional<CommerceShippingProfile>& profile, const Dependencies& deps)
{
    ++g_profileGeneration;
    return handOnProfile(profile, deps);
}

void updateProfile(const std::optional<CommerceShippingProfile>& profile, std::function<void(bool)> completion,
                   const Dependencies& deps)
{
    // Now, in the order of the user's saves: a set-up that loaded the details before sees that they are stale.
    ++g_profileGeneration;
    KeychainQueue::shared().call<bool>(
        nullptr, QString::fromLatin1(KeychainPurpose::checkOutInChrome),
        [profile, deps] { return handOnProfile(profile, deps); }, std::move(completion), KeychainQueue::Ask::again);
}

// True means the host holds no outdated details: the agent is off, the new state was written, or
// the old item was deleted. False means that the old item may still be there.
bool handOnProfile(const std::optional<CommerceShippingProfile>& profile, const Dependencies& deps)
{
    const std::optional<QString> userID = deps.signedInUserID();
    if (!userID || !agentOn(*userID, deps))
        return true;
    // Starts out as a failure, so a missing helper takes the same path as a failed `apply` and the
    // old details are deleted in both cases.
    std::expected<void, QString> applied = std::unexpected(name(SetupError::hostMissing));
    if (const std::optional<QString> hostPath = helperExecutableURL(deps.executablePath()))
        applied = apply(hostState(*userID, profile, storedEnrollment(*userID, deps), deps), *hostPath, deps);
    if (applied)
        return true;
    deps.systemLog(QStringLiteral("[Orvane] shopping agent profile update failed: ") + applied.error());
    // The host must not hand out the old details; the next refresh writes the state again.
    if (auto deleted = HostKeychain::deleteItem(service(), item(), deps.keychain); !deleted) {
        deps.systemLog(QStringLiteral("[Orvane] shopping agent handoff not removed after a failed update: ")
                       + deleted.error().name());
        return false;
    }
    return true;
}

// Reads this user's stored state, replaces the enrollment and writes it back, leaving the profile
// as it was. An enrollment of none clears the stored one. False covers both a missing state and a
// failed write.
bool updateEnrollment(const std::optional<QString>& userID, const std::optional<PurchaseKeyEnrollment>& enrollment,
                      const Writer& write, const Dependencies& deps)
{
    std::optional<HostState> state = ownStoredState(userID, deps);
    if (!state)
        return false;
    state->enrollment = enrollment;
    state->login_codes = relayEnabled(state->user_id, deps);
    // The full apply, not the keychain write alone, because the device id in the enrollment also
    // goes into the relay file.
    const Writer writer = write ? write : defaultWriter(true, deps);
    if (auto written = writer(*state); !written) {
        deps.systemLog(QStringLiteral("[Orvane] shopping agent enrollment update failed: ") + written.error());
        return false;
    }
    return true;
}

// Changes the flag in the stored state and nothing else. The value is the argument, not the stored
// choice, and the relay file is left to the caller. False also means that there was no state of
// this user to change.
bool setLoginCodes(const std::optional<QString>& userID, bool enabled, const Writer& write, const Dependencies& deps)
{
    const std::optional<HostState> state = ownStoredState(userID, deps);
    if (!state)
        return false;
    const Writer writer = write ? write : defaultWriter(false, deps);
    if (auto written = writer(state->withLoginCodes(enabled)); !written) {
        deps.systemLog(QStringLiteral("[Orvane] shopping agent login-code switch not handed to the host: ")
                       + written.error());
        return false;
    }
    return true;
}

} // namespace orvane::ShoppingAgentSetup
