/*
 * Builds the per-user folders from XDG variables or home-folder defaults, and words write failures
 * for the user. The folder functions append their own suffix to a base and return strings without
 * creating anything on disk. The failure texts shorten paths through the same home lookup, so both
 * halves follow the current environment.
 */
#include "platform/core/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace orvane::Paths {

namespace {

// An XDG base folder: the variable when it holds an absolute path (relative ones are invalid
// by the XDG rules and ignored), else the fallback under the home folder.
QString xdgBase(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // An empty or relative value falls through to the default; cleaning drops a trailing slash, so
    // "/data/" becomes "/data" before a suffix is appended.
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
    // The slash in the prefix keeps sibling names apart: with home "/home/ann", "/home/ann/x"
    // becomes "~/x" but "/home/anna/x" stays. A home of "/" shortens nothing.
    if (home.size() > 1 && path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

QString whyNotWritten(int code, const QString& folder)
{
    const QString where = homeRelative(folder);
    switch (code) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Nembry isn't allowed to write in %1.").arg(where);
    case EROFS:
        return QStringLiteral("%1 is on a disk that can't be written to.").arg(where);
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk that holds %1 is full.").arg(where);
    default:
        // Both values go in with one arg call, so a "%2" inside a folder name is not taken for a
        // marker.
        return QStringLiteral("writing in %1 failed (%2).").arg(where, QString::fromLocal8Bit(std::strerror(code)));
    }
}

QString whyFileNotWritten(int code, const QString& file)
{
    if (code == EISDIR)
        return QStringLiteral("%1 is a folder, not a file.").arg(homeRelative(file));
    return whyNotWritten(code, QFileInfo(file).absolutePath());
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
