#include "sources/ShoppingAgentSetup.h"

#include "ChromeNativeHost.h"
#include "HostState.h"
#include "authorization/HostKeychain.h"
#include "engine/JwtClaims.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "shell/AppDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace orvane::ShoppingAgentSetup {

namespace {

// The native host beside the resolved application executable, when it is executable: the stored state's access
// list keeps trusting it.
QStringList trustedHostPaths()
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (executable.isEmpty())
        return {};
    const QFileInfo host(QFileInfo(executable).dir(), QString::fromLatin1(ChromeNativeHost::executableName));
    return host.isFile() && host.isExecutable() ? QStringList{host.absoluteFilePath()} : QStringList{};
}

ShippingProfile hostProfile(const CommerceShippingProfile& p)
{
    return {p.email, p.firstName, p.lastName, p.address1, p.address2, p.city, p.province, p.country, p.zip};
}

} // namespace

bool updateProfile(const std::optional<CommerceShippingProfile>& profile)
{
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
