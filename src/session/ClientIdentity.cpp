/*
 * Builds the identity headers from two sources, the bundle's info dictionary and `uname`, and puts
 * them on requests. `SystemIdentity::live` and `ClientIdentity::from` run once, behind
 * `clientIdentity()`, and the result is kept for the life of the process. A call's extra headers
 * go through a filter on protected names, so they cannot replace the identity, whichever is
 * applied first.
 */
#include "session/ClientIdentity.h"

#include "platform/core/Bundle.h"

#include <QNetworkRequest>
#include <QRegularExpression>

#include <sys/utsname.h>

namespace orvane {

namespace {

// The platform as the headers name it, in the form the server already knows ("macos", "macOS").
#ifdef Q_OS_MACOS
constexpr const char* kPlatformKey = "macos";
constexpr const char* kPlatformName = "macOS";
#else
constexpr const char* kPlatformKey = "linux";
constexpr const char* kPlatformName = "Linux";
#endif

QString stringOr(const QVariantMap& info, const QString& key, const QString& fallback)
{
    const auto it = info.constFind(key);
    // The type is checked, not converted: a build number stored as an integer 42 gives the
    // fallback, not "42".
    if (it == info.constEnd() || it->typeId() != QMetaType::QString)
        return fallback;
    return it->toString();
}

} // namespace

QString platformDisplayName()
{
    return QString::fromLatin1(kPlatformName);
}

SystemIdentity SystemIdentity::live()
{
    SystemIdentity system;
    struct utsname name {};
    // On failure the defaults stay, so the headers still go out, with version 0.0.0 and a client
    // id of just "-".
    if (::uname(&name) != 0)
        return system;
    system.nodeName = QString::fromLocal8Bit(name.nodename);
    system.machine = QString::fromLocal8Bit(name.machine);
    // The kernel release leads with its version: "6.1.0-18-amd64" → 6, 1, 0.
    static const QRegularExpression version(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto match = version.match(QString::fromLatin1(name.release));
    if (match.hasMatch()) {
        // A group that did not take part captures an empty string, which `toInt` turns into 0:
        // "6.1-rc2" gives 6, 1, 0.
        system.osMajor = match.captured(1).toInt();
        system.osMinor = match.captured(2).toInt();
        system.osPatch = match.captured(3).toInt();
    }
    return system;
}

ClientIdentity ClientIdentity::from(const QVariantMap& info, const SystemIdentity& system)
{
    ClientIdentity id;
    id.appShortVersion = stringOr(info, QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.0.0"));
    id.appBuildNumber = stringOr(info, QStringLiteral("CFBundleVersion"), QStringLiteral("0"));
    id.clientVersion = id.appShortVersion + QLatin1Char('+') + id.appBuildNumber;
    id.clientPlatform = QStringLiteral("%1/%2.%3.%4")
                            .arg(QLatin1String(kPlatformKey))
                            .arg(system.osMajor)
                            .arg(system.osMinor)
                            .arg(system.osPatch);
    // The node name may itself hold hyphens ("build-box" and "x86_64" give "build-box-x86_64"), so
    // the first hyphen need not be the separator.
    id.clientID = system.nodeName + QLatin1Char('-') + system.machine;
    // Both values go into one `arg` call, so a "%2" inside the version text would not be taken for
    // a placeholder.
    id.clientUserAgent = QStringLiteral("Nembry/%1 (%2)").arg(id.appShortVersion, QLatin1String(kPlatformName));
    return id;
}

QList<std::pair<QByteArray, QByteArray>> ClientIdentity::clientIdentityHeaders() const
{
    return {
        {QByteArrayLiteral("X-Client-Version"), clientVersion.toUtf8()},
        {QByteArrayLiteral("X-Client-Platform"), clientPlatform.toUtf8()},
        {QByteArrayLiteral("X-Client-Id"), clientID.toUtf8()},
        {QByteArrayLiteral("User-Agent"), clientUserAgent.toUtf8()},
    };
}

const ClientIdentity& clientIdentity()
{
    static const ClientIdentity identity = ClientIdentity::from(Bundle::main().info(), SystemIdentity::live());
    return identity;
}

void applyClientIdentityHeaders(QNetworkRequest& request, const ClientIdentity& identity)
{
    for (const auto& [name, value] : identity.clientIdentityHeaders())
        request.setRawHeader(name, value);
}

bool isProtectedHeader(const QString& name)
{
    // Kept in lower case because the lookup lowers the name it is given; an entry with a capital
    // would never match.
    static const QStringList protectedNames{
        QStringLiteral("authorization"),     QStringLiteral("content-type"), QStringLiteral("x-client-version"),
        QStringLiteral("x-client-platform"), QStringLiteral("x-client-id"),  QStringLiteral("user-agent"),
    };
    return protectedNames.contains(name.toLower());
}

void applyHeaders(QNetworkRequest& request, const QMap<QString, QString>& headers)
{
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (!isProtectedHeader(it.key()))
            request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
}

void applyClientIdentityHeaders(QNetworkRequest& request)
{
    // The UTF-8 encoding is done once too; later requests reuse the same byte arrays.
    static const auto headers = clientIdentity().clientIdentityHeaders();
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
}

} // namespace orvane
