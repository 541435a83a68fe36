#include "sources/ShoppingAgentSetup.h"

#include "ChromeNativeHost.h"
#include "HostState.h"
#include "authorization/HostKeychain.h"
#include "engine/JwtClaims.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/files/AtomicFile.h"
#include "foundation/log/Log.h"
#include "shell/AppDelegate.h"
#include "shell/Configuration.h"
#include "sources/OtpOffers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>

namespace orvane::ShoppingAgentSetup {

namespace {

qint64 g_profileGeneration = 0;

// The native host beside the resolved application executable, when it is executable: the stored state's access
// list keeps trusting it.
QStringList trustedHostPaths()
{
    const auto host = helperExecutableURL(QCoreApplication::applicationFilePath());
    return host ? QStringList{*host} : QStringList{};
}

ShippingProfile hostProfile(const CommerceShippingProfile& p)
{
    return {p.email, p.firstName, p.lastName, p.address1, p.address2, p.city, p.province, p.country, p.zip};
}

// Writes the host state and the manifests; on a failure removes what it wrote and says what failed.
std::expected<void, QString> install(const HostState& state, const QString& hostPath, const KeychainRef& keychain)
{
    const QString service = QString::fromLatin1(HostState::service);
    const QString item = QString::fromLatin1(HostState::account);
    const QByteArray data = QJsonDocument(state.encode()).toJson(QJsonDocument::Compact);
    if (auto written = HostKeychain::write(data, service, item, QString::fromLatin1(HostState::label), {hostPath},
                                           keychain);
        !written)
        return std::unexpected(written.error().name());

    QStringList installed;
    const QByteArray manifest = ChromeNativeHost::manifest(hostPath);
    for (const QString& path : ChromeNativeHost::manifestURLs()) {
        // The browser's own folder keeps its default attributes; the manifest is no secret.
        AtomicWriteOptions options;
        options.mode = 0644;
        std::expected<void, FileError> written;
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            written = std::unexpected(FileError{0, QStringLiteral("mkdir"), QFileInfo(path).absolutePath()});
        else
            written = writeFileAtomically(path, manifest, options);
        if (!written) {
            for (const QString& done : installed)
                QFile::remove(done);
            (void)HostKeychain::deleteItem(service, item, keychain);
            return std::unexpected(written.error().description());
        }
        installed.append(path);
    }
    return {};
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
    return QStringLiteral("Couldn't set up the Chrome helper on this Mac. Try again.");
}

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

Dependencies Dependencies::live()
{
    Dependencies deps;
    deps.signedInUserID = [] { return currentSessionAccount(); };
    deps.defaults = [] { return Defaults::standard(); };
    deps.executablePath = [] { return std::optional<QString>(QCoreApplication::applicationFilePath()); };
    return deps;
}

qint64 profileGeneration()
{
    return g_profileGeneration;
}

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

void didEnroll(const DeviceKeyEnrollmentResult& registered, const QString& userID, const QString& hostPath,
               EngineClient& engine, std::function<void(SetupResult)> completion, const Dependencies& dependencies)
{
    if (!registered) {
        completion(std::unexpected(SetupFailure(registered.error())));
        return;
    }
    const qint64 generation = g_profileGeneration;
    QPointer<EngineClient> client(&engine);
    engine.fetchShippingProfile([client, userID, hostPath, generation, completion = std::move(completion),
                                 dependencies](RequestOutcome<std::optional<CommerceShippingProfile>> loaded) {
        const auto fail = [&completion](SetupError error) { completion(std::unexpected(SetupFailure(error))); };
        if (dependencies.signedInUserID() != userID) {
            fail(SetupError::signedOut);
            return;
        }
        if (g_profileGeneration != generation || !client) {
            fail(SetupError::installFailed);
            return;
        }
        // A failed load writes the state without a profile; the next profile save fills it in.
        std::optional<ShippingProfile> profile;
        if (loaded && *loaded)
            profile = hostProfile(**loaded);
        const std::optional<PurchaseSigningKey> key = client->purchaseSigningKey();
        std::optional<PurchaseKeyEnrollment> enrollment;
        if (key) {
            if (auto stored = key->registeredEnrollment())
                enrollment = *stored;
        }
        const std::shared_ptr<Defaults> defaults = dependencies.defaults();
        const HostState state = HostState::make(userID.toLower(), key ? key->audience() : client->signingAudience(),
                                                agentKeychainService(), profile, enrollment,
                                                defaults && OtpOffers::isRelayEnabled(userID, *defaults));
        if (auto installed = install(state, hostPath, dependencies.keychain); !installed) {
            systemLog(QStringLiteral("[Orvane] shopping agent setup failed: ") + installed.error());
            fail(SetupError::installFailed);
            return;
        }
        if (defaults)
            defaults->setBool(QLatin1String(kShoppingAgentEnabledKeyPrefix) + userID.toLower(), true);
        completion({});
    });
}

bool updateProfile(const std::optional<CommerceShippingProfile>& profile)
{
    ++g_profileGeneration;
    const std::optional<QString> userID = currentSessionAccount();
    if (!userID)
        return true;
    const QString account = userID->toLower();
    if (Defaults::standard()->boolValue(QLatin1String(kShoppingAgentEnabledKeyPrefix) + account) != true)
        return true;

    const QString service = QString::fromLatin1(HostState::service);
    const QString item = QString::fromLatin1(HostState::account);
    const auto stored = HostKeychain::read(service, item);
    if (!stored) {
        systemLog(QStringLiteral("[Orvane] shopping agent profile update failed: ") + stored.error().name());
        return false;
    }
    // Nothing stored yet: the next set-up writes the profile with the rest.
    if (!*stored)
        return true;
    auto state = HostState::decode(QJsonDocument::fromJson(**stored).object());
    // Another account's state is never given this account's details.
    if (!state || state->user_id != account) {
        systemLog(QStringLiteral("[Orvane] shopping agent profile update failed: the stored state is not this account's"));
        return false;
    }
    state->profile = profile ? std::optional<ShippingProfile>(hostProfile(*profile)) : std::nullopt;
    const QByteArray data = QJsonDocument(state->encode()).toJson(QJsonDocument::Compact);
    if (auto written = HostKeychain::write(data, service, item, QString::fromLatin1(HostState::label), trustedHostPaths());
        !written) {
        systemLog(QStringLiteral("[Orvane] shopping agent profile update failed: ") + written.error().name());
        return false;
    }
    return true;
}

} // namespace orvane::ShoppingAgentSetup
