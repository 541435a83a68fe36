/*
 * Opens URLs, shows files in the file manager, and finds, starts and lists known applications,
 * working from desktop entries, MIME association files, /proc and the session bus. An application
 * is opened by turning its identifier into the path of a desktop entry, reading and splitting that
 * entry's Exec value, and starting the result in a detached process. URL checks and the folder
 * fallback of a reveal share one search for a handler. A true result means that a program started
 * or a request was accepted, not that a window is showing.
 */
#include "platform/gui/Workspace.h"

#include "platform/Replaceable.h"
#include "platform/core/ProcessInfo.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// Serves as both the service name and the interface name of the ShowItems call.
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");

Replaceable<Workspace>& installedWorkspace()
{
    static Replaceable<Workspace> workspace(&Workspace::live);
    return workspace;
}

// The general escapes of a desktop-entry string value.
QString unescapeValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case u's':
            out += u' ';
            break;
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'\\':
            out += u'\\';
            break;
        default:
            // Other pairs keep their backslash, because the quoting rules of Exec are applied
            // later: \$ has to reach execArguments() unchanged to be read there as an escaped
            // dollar sign.
            out += c;
            out += next;
            break;
        }
    }
    return out;
}

// "%%" is a percent sign; any other "%x" is a field code the launcher would fill in, and goes.
QString stripFieldCodes(const QString& argument, bool& stripped)
{
    QString out;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        // "100%%" becomes "100%" and "--url=%u" becomes "--url=". A percent sign that ends the
        // argument is kept, as no code follows it.
        if (argument.at(i) != u'%' || i + 1 == argument.size()) {
            out += argument.at(i);
            continue;
        }
        ++i;
        if (argument.at(i) == u'%')
            out += u'%';
        else
            stripped = true;
    }
    return out;
}

// The Exec value of the [Desktop Entry] group of an entry's text.
std::optional<QString> execValue(const QString& text)
{
    bool inMainGroup = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Entries can carry further groups, such as desktop actions, with Exec lines of their
            // own; those must not be taken for the main command.
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // The key ends at the first equals sign, so later ones stay in the value: "Exec=app
        // --mode=x" gives "app --mode=x". The first Exec line in the group wins.
        if (equals > 0 && line.first(equals).trimmed() == u"Exec")
            return unescapeValue(line.sliced(equals + 1).trimmed());
    }
    return std::nullopt;
}

} // namespace

const QList<DesktopApplication>& DesktopApplication::known()
{
    // Desktop entries are listed in order of preference. The executables are what running
    // processes are matched against, so they name the real binaries and not a launcher found on
    // the PATH.
    static const QList<DesktopApplication> applications{
        {QLatin1String(kChromeBundleIdentifier),
         {QStringLiteral("google-chrome.desktop"), QStringLiteral("chromium.desktop")},
         {QStringLiteral("/opt/google/chrome/chrome"), QStringLiteral("/usr/lib/chromium/chromium")}},
    };
    return applications;
}

bool Workspace::spawnDetached(const QString& executablePath, const QStringList& arguments)
{
    // Everything the children touch is built before fork: between fork and exec only
    // async-signal-safe calls are allowed.
    const QByteArray program = QFile::encodeName(executablePath);
    std::vector<QByteArray> storage{program};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    // argv points into the storage, which must stay alive and unchanged until the fork.
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    int report[2];
    // This pipe tells whether the exec worked. A successful execv closes the write end, so the
    // parent reads 0 bytes; a failed one sends errno, and the parent reads the size of an int.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (middle == 0) {
        // A session of its own, and a grandchild so that nobody has to reap it.
        ::setsid();
        // The middle process exits at once, with 1 if this fork failed, and the orphaned
        // grandchild is reaped by whichever process adopts it. _exit skips the exit handlers and
        // buffered output copied from the parent.
        const pid_t child = ::fork();
        if (child != 0)
            ::_exit(child < 0 ? 1 : 0);
        // The started program gets neither the terminal nor any pipe this process had as its
        // standard streams.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // The report pipe is close-on-exec, so it may stay open up to the exec.
        const unsigned int first = 3;
        // Closes everything inherited from 3 up except the write end of the pipe. With that at 7,
        // the two calls close 3 to 6 and then 8 and above.
        if (report[1] > 3) {
            ::syscall(SYS_close_range, first, static_cast<unsigned int>(report[1] - 1), 0U);
            ::syscall(SYS_close_range, static_cast<unsigned int>(report[1] + 1), ~0U, 0U);
        } else {
            ::syscall(SYS_close_range, static_cast<unsigned int>(report[1] + 1), ~0U, 0U);
        }
        ::execv(program.constData(), argv.data());
        // Saved first, since a later call may overwrite errno.
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    // Reaps the middle process, which exits right after its fork, so this wait is short. A signal
    // only restarts it.
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
    int childError = 0;
    ssize_t got;
    // Blocks until the exec has succeeded or failed. The parent had to close its own write end
    // first, or the end of the pipe would never be seen.
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // Both checks are needed: when the second fork fails the pipe also ends with 0 bytes, and only
    // the exit status of 1 shows the failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

std::shared_ptr<Workspace> Workspace::live()
{
    static const std::shared_ptr<Workspace> desktop = std::make_shared<DesktopWorkspace>();
    return desktop;
}

std::shared_ptr<Workspace> Workspace::current()
{
    return installedWorkspace().get();
}

std::shared_ptr<Workspace> Workspace::setCurrent(std::shared_ptr<Workspace> workspace)
{
    return installedWorkspace().replace(std::move(workspace));
}

DesktopWorkspace::DesktopWorkspace(QList<DesktopApplication> applications, std::optional<QStringList> dataFolders)
    : m_applications(std::move(applications))
    , m_dataFolders(std::move(dataFolders))
{
}

bool DesktopWorkspace::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool DesktopWorkspace::canOpenUrl(const QUrl& url)
{
    // Local files pass without a look at the file or its handler. For others the scheme decides:
    // "mailto:" is looked up as "x-scheme-handler/mailto".
    if (url.isLocalFile())
        return true;
    const QString scheme = url.scheme().toLower();
    return !scheme.isEmpty() && hasHandler(QStringLiteral("x-scheme-handler/") + scheme);
}

QStringList DesktopWorkspace::dataFolders() const
{
    // Folders given at construction replace the standard ones entirely; an empty list means that
    // no data folder is searched.
    return m_dataFolders ? *m_dataFolders : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
}

bool DesktopWorkspace::associationsName(const QString& text, const QString& mimeType)
{
    // Lines before the first group do not count, and neither do removed associations. Every other
    // group does, be it defaults, added associations or the cache.
    bool counted = false;
    // The equals sign makes the match exact: "text/html=" does not match a line for
    // "text/html-sandboxed".
    const QString key = mimeType + u'=';
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            counted = line != u"[Removed Associations]";
            continue;
        }
        if (!counted || !line.startsWith(key))
            continue;
        for (QStringView entry : line.mid(key.size()).split(u';')) {
            // A key with an empty value, or with nothing but semicolons, names no handler.
            if (!entry.trimmed().isEmpty())
                return true;
        }
    }
    return false;
}

bool DesktopWorkspace::hasHandler(const QString& mimeType) const
{
    const auto read = [](const QString& path) {
        QFile file(path);
        // A missing or unreadable file reads as empty text and so matches nothing; many of the
        // candidate paths need not exist.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QStringList data = dataFolders();
    QStringList lists;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << folder + QStringLiteral("/mimeapps.list");
    // The small association files come first, since the search further down has to read each
    // desktop entry in turn.
    for (const QString& folder : data)
        lists << folder + QStringLiteral("/applications/mimeapps.list")
              << folder + QStringLiteral("/applications/mimeinfo.cache");
    for (const QString& path : std::as_const(lists)) {
        if (associationsName(read(path), mimeType))
            return true;
    }
    // Entries the cache has not caught up with yet.
    for (const QString& folder : data) {
        const QDir applications(folder + QStringLiteral("/applications"));
        for (const QString& name : applications.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
            const QString text = read(applications.filePath(name));
            for (QStringView line : QStringView(text).split(u'\n')) {
                // The 9 is the length of "MimeType=". The list is compared item by item, so a
                // longer type that merely contains this one does not match.
                if (line.startsWith(u"MimeType=") && line.mid(9).split(u';').contains(QStringView(mimeType)))
                    return true;
            }
        }
    }
    return false;
}

bool DesktopWorkspace::launchDetached(const QString& executablePath, const QStringList& arguments)
{
    return spawnDetached(executablePath, arguments);
}

bool DesktopWorkspace::revealFile(const QString& path)
{
    return revealFiles({path});
}

bool DesktopWorkspace::revealFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The file manager must already be on the bus; one that would have to be started first is
    // passed over in favour of opening the folders.
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kFileManagerService)) {
        QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService,
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           kFileManagerService, QStringLiteral("ShowItems"));
        QStringList uris;
        for (const QString& path : paths)
            uris.append(QUrl::fromLocalFile(path).toString());
        // The second argument of ShowItems is a startup id, left empty here.
        call << uris << QString();
        // Waits up to 5 seconds, blocking the calling thread. An error reply or a timeout falls
        // through to the folders, where the files are not selected.
        if (bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // Each folder once, in the order its first file came.
    QStringList folders;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).absolutePath();
        // /a/x, /b/y and /a/z give /a and /b, so no folder is opened twice.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // The opener starts whether or not anything opens folders: without a handler nothing would show.
    if (!hasHandler(QStringLiteral("inode/directory")))
        return false;
    bool opened = false;
    for (const QString& folder : std::as_const(folders))
        opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) || opened;
    return opened;
}

const DesktopApplication* DesktopWorkspace::application(const QString& bundleIdentifier) const
{
    const auto it = std::find_if(m_applications.cbegin(), m_applications.cend(), [&](const DesktopApplication& app) {
        return app.bundleIdentifier == bundleIdentifier;
    });
    // Points into m_applications, so it is valid only while that list is unchanged.
    return it == m_applications.cend() ? nullptr : &*it;
}

QList<RunningApplication> DesktopWorkspace::runningApplications(const QString& bundleIdentifier)
{
    const DesktopApplication* app = application(bundleIdentifier);
    if (!app)
        return {};
    // The kernel reports the resolved file, so a listed path behind a link compares by its target.
    QSet<QString> executables;
    for (const QString& path : app->executables) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        // The canonical path is empty for a file that does not exist; the listed path then stands
        // in for it.
        executables.insert(resolved.isEmpty() ? path : resolved);
    }
    QList<pid_t> pids;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const int pid = name.toInt(&isNumber);
        // /proc also holds folders such as "sys" and "net"; the ones with a numeric name are
        // processes.
        if (isNumber && pid > 0)
            pids.append(pid);
    }
    // Folder names sort as text, with "10" before "9"; this puts the process ids in numeric order.
    std::sort(pids.begin(), pids.end());
    QList<RunningApplication> running;
    for (const pid_t pid : std::as_const(pids)) {
        // A process can end between the listing and this lookup; one without a known executable is
        // skipped.
        const std::optional<QString> executable = ProcessInfo::executablePath(pid);
        if (executable && executables.contains(*executable))
            running.append(RunningApplication{pid, std::nullopt, false, bundleIdentifier});
    }
    return running;
}

bool DesktopWorkspace::activate(const RunningApplication& application)
{
    // The process id plays no part: the application's desktop entry is started again, and the
    // result tells whether that start worked.
    const std::optional<QString> location = applicationLocation(application.bundleIdentifier);
    return location && openApplication(*location);
}

std::optional<QString> DesktopWorkspace::applicationLocation(const QString& bundleIdentifier)
{
    const DesktopApplication* app = application(bundleIdentifier);
    if (!app)
        return std::nullopt;
    const QStringList folders = m_dataFolders ? *m_dataFolders
                                              : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // The preferred entry is sought in all folders before the next one is tried, so
    // google-chrome.desktop in the last folder still beats chromium.desktop in the first.
    for (const QString& entry : app->desktopEntries) {
        for (const QString& folder : folders) {
            const QString path = folder + QStringLiteral("/applications/") + entry;
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return std::nullopt;
}

bool DesktopWorkspace::openApplication(const QString& location)
{
    const QStringList command = entryCommand(location);
    if (command.isEmpty())
        return false;
    // Entries name their program bare or by path; the detached start takes a path.
    const QString program = command.first().contains(u'/') ? command.first()
                                                           : QStandardPaths::findExecutable(command.first());
    // A bare name that is not on the PATH resolves to an empty string and fails here, before any
    // process is started.
    return !program.isEmpty() && spawnDetached(program, command.mid(1));
}

QStringList DesktopWorkspace::entryCommand(const QString& location)
{
    QFile file(location);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<QString> exec = execValue(QString::fromUtf8(file.readAll()));
    // An unreadable file, a missing Exec line and an empty one all give an empty list, which
    // openApplication() treats as failure.
    return exec ? execArguments(*exec) : QStringList();
}

QStringList DesktopWorkspace::execArguments(const QString& exec)
{
    // Example: /opt/app --name="My App" %U gives "/opt/app" and "--name=My App". Quotes may open
    // in the middle of an argument, and the lone field code is dropped.
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    const auto finish = [&] {
        bool stripped = false;
        // Field codes go after the quotes are resolved, so a quoted "%f" is removed as well. An
        // argument written as "" had no code stripped and stays, empty.
        const QString argument = stripFieldCodes(current, stripped);
        // An argument that was only field codes stands for files or URLs we never pass.
        if (!(stripped && argument.isEmpty()))
            arguments.append(argument);
        current.clear();
        inArgument = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec.at(i + 1))) {
                // Inside quotes a backslash escapes only a double quote, a backquote, a dollar
                // sign or another backslash; before other characters it is kept as text.
                current += exec.at(++i);
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t') {
            if (inArgument)
                finish();
            continue;
        }
        // Set before the quote is looked at, so that an empty pair of quotes still counts as an
        // argument.
        inArgument = true;
        if (c == u'"')
            quoted = true;
        else
            current += c;
    }
    // The last argument has no blank after it to end it.
    if (inArgument)
        finish();
    return arguments;
}

} // namespace orvane
