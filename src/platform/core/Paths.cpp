#include "platform/core/Paths.h"

#include <QDir>

namespace orvane::Paths {

namespace {

// An XDG base folder: the variable when it holds an absolute path (relative ones are invalid
// by the XDG rules and ignored), else the fallback under the home folder.
QString xdgBase(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return homeDirectory() + QLatin1Char('/') + fallbackUnderHome;
}

QString configHome()
{
    return xdgBase("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

} // namespace

QString homeDirectory()
{
    return QDir::homePath();
}

QString homeRelative(const QString& path)
{
    const QString home = homeDirectory();
    if (home.size() > 1 && path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

QString logsDirectory()
{
    return xdgBase("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Orvane/logs");
}

QString applicationSupportDirectory()
{
    return xdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Orvane");
}

QStringList chromeNativeMessagingHostsDirectories()
{
    const QString base = configHome();
    return {base + QStringLiteral("/google-chrome/NativeMessagingHosts"),
            base + QStringLiteral("/chromium/NativeMessagingHosts")};
}

QString launchAgentsDirectory()
{
    return configHome() + QStringLiteral("/systemd/user");
}

} // namespace orvane::Paths
