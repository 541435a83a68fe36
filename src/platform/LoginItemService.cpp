/*
 * Makes the application start at login through one desktop entry file in the autostart folder.
 * Registering builds the entry's text from the executable and the optional icon and writes it
 * atomically, the enabled check reads the same file back, and unregistering unlinks it. Each of
 * them works out the path anew through entryPath() and nothing is cached, so the file on disk is
 * the whole state.
 */
#include "platform/LoginItemService.h"

#include "foundation/files/AtomicFile.h"
#include "platform/AppIconFiles.h"
#include "platform/LaunchEvent.h"
#include "platform/Replaceable.h"
#include "platform/core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orvane {

namespace {

Replaceable<LoginItemService>& installedLoginItemService()
{
    static Replaceable<LoginItemService> service(&LoginItemService::live);
    return service;
}

// One argument of an Exec value. Launchers that split the line at blanks without reading quotes (xdg-open's generic
// mode) run a plain path only when it is left bare, so it is quoted only when a reserved character makes that
// necessary, with the characters special inside the quotes escaped.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quoted = std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    // With quoting, /opt/My App/run becomes "/opt/My App/run", and a$b becomes "a\$b"; a plain
    // /opt/app passes through bare.
    QString out = quoted ? QStringLiteral("\"") : QString();
    for (const QChar c : argument) {
        if (quoted && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        // The percent sign is not in the reserved set, so it is doubled without causing quotes:
        // /opt/50% gives /opt/50%%.
        if (c == u'%')
            out += u'%'; // "%%" is a literal percent sign, not a field code
        out += c;
    }
    return quoted ? out + u'"' : out;
}

// The general string escapes, applied over the quoting.
QString escapedValue(const QString& value)
{
    // Goes over the finished quoting once, so a backslash added there is doubled here: $ is first
    // \$ and then \\$ in the file. A reader undoes the two layers in the opposite order, string
    // escapes first, which is why the two functions must not be swapped.
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// `Hidden=true` in the [Desktop Entry] group.
bool isHidden(const QString& text)
{
    // Stays false until the main group's header is met, so a Hidden key above it or in another
    // group, such as an action's, has no effect.
    bool inMainGroup = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // The first Hidden key of the group decides. Blanks around the key and the value are
        // dropped, so "Hidden = true" counts, but the comparison is case-sensitive and "True" does
        // not.
        if (inMainGroup && equals > 0 && line.first(equals).trimmed() == u"Hidden")
            return line.sliced(equals + 1).trimmed() == u"true";
    }
    return false;
}

} // namespace

std::shared_ptr<LoginItemService> LoginItemService::live()
{
    // An unknown executable is passed on as an empty path, which registerItem() turns into an
    // error. While nothing is installed, each current() builds a new service here; that works
    // because the service keeps no state beyond its settings.
    const std::optional<QString> executable = Bundle::main().executablePath();
    return std::make_shared<AutostartLoginItemService>(executable.value_or(QString()), std::nullopt,
                                                       bundledAppIconFile(256));
}

std::shared_ptr<LoginItemService> LoginItemService::current()
{
    return installedLoginItemService().get();
}

std::shared_ptr<LoginItemService> LoginItemService::setCurrent(std::shared_ptr<LoginItemService> service)
{
    return installedLoginItemService().replace(std::move(service));
}

AutostartLoginItemService::AutostartLoginItemService(QString executablePath, std::optional<QString> configHome,
                                                     std::optional<QString> iconPath)
    : m_executablePath(std::move(executablePath))
    , m_configHome(std::move(configHome))
    , m_iconPath(std::move(iconPath))
{
}

QString AutostartLoginItemService::entryPath() const
{
    // A folder given to the constructor wins over the variable, but it goes through the same test:
    // an empty or relative one also ends in ~/.config.
    QString config = m_configHome.value_or(qEnvironmentVariable("XDG_CONFIG_HOME"));
    // The base directory rules ignore a relative value.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + QLatin1String(kEntryFileName);
}

QString AutostartLoginItemService::execValue(const QString& executablePath)
{
    // The argument is joined on after the path's closing quote, so the launcher sees two words:
    // "/opt/My App/run" --login-item. Quoting the joined line would make it one program name.
    return escapedValue(execArgument(executablePath) + u' ' + QLatin1String(LaunchEvent::kLoginItemArgument));
}

bool AutostartLoginItemService::isEnabled()
{
    QFile file(entryPath());
    // A missing file and an unreadable one both read as not enabled.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return !isHidden(QString::fromUtf8(file.readAll()));
}

std::expected<void, QString> AutostartLoginItemService::registerItem()
{
    if (m_executablePath.isEmpty())
        return std::unexpected(QStringLiteral("this program has no executable to register"));
    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return std::unexpected(QStringLiteral("could not create the folder %1").arg(folder));

    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Nembry\n"
                                  "Exec=%1\n")
                       .arg(execValue(m_executablePath));
    // Appended after arg() has filled in the Exec line, so a percent sign in the icon's path
    // cannot be taken for a place marker.
    if (m_iconPath && !m_iconPath->isEmpty())
        text += QStringLiteral("Icon=") + escapedValue(*m_iconPath) + u'\n';
    // The whole text is written anew rather than merged with the old file, so registering again
    // also clears a Hidden=true left in it.
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    const QByteArray entry = text.toUtf8();
    AtomicWriteOptions options;
    // The random part keeps two writers from sharing a temporary file. Since the name ends in the
    // random part and not in ".desktop", a leftover is not taken for an autostart entry.
    options.tempName = QLatin1String(kEntryFileName) + u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    options.mode = 0644;
    const auto written = writeFileAtomically(path, entry, options);
    if (!written)
        return std::unexpected(written.error().description());
    return {};
}

std::expected<void, QString> AutostartLoginItemService::unregisterItem()
{
    const QByteArray path = QFile::encodeName(entryPath());
    // An entry that is already gone counts as removed, so unregistering twice succeeds.
    if (::unlink(path.constData()) == 0 || errno == ENOENT)
        return {};
    // Saved at once, since building the message may itself change errno.
    const int error = errno;
    return std::unexpected(QStringLiteral("could not remove %1: %2")
                               .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace orvane
