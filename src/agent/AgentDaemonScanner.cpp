/*
 * Finds agent processes through ps, decides which are daemons, and ends those that should no
 * longer run. A sweep lists the processes, parseDaemons narrows the rows by marker text and
 * confirms each by identity, command line and executable, and terminateStale sends SIGTERM, waits,
 * then sends SIGKILL. Because a pid can be reused at any moment, a process is known by its pid
 * together with its ProcessIdentity, which is read again before each signal. agentRunningForUser
 * is a separate, coarser check that goes by the listing text alone.
 */
#include "agent/AgentDaemonScanner.h"

#include "BuildPaths.h"
#include "config/Configuration.h"
#include "foundation/log/Log.h"
#include "foundation/strict/Strict.h"
#include "foundation/text/RoundTripDecimal.h"
#include "foundation/text/Trim.h"
#include "platform/ChildProcess.h"
#include "platform/core/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Searched for as substrings of a ps row, as a cheap first filter. This one also matches
// "orvane.agent.daemon", so both names in daemonModuleNames pass it.
const QString kDaemonMarkerModule = QStringLiteral("orvane.agent");
const QString kDaemonMarkerExecutable = QStringLiteral("orvane-agent");

// Compared as whole names: "orvane.agent.tools" would pass the marker filter but is not a daemon
// module.
const QSet<QString>& daemonModuleNames()
{
    static const QSet<QString> names{QStringLiteral("orvane.agent"), QStringLiteral("orvane.agent.daemon")};
    return names;
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
           || c == QChar(0x2029);
}

// Runs one step past the last character so that the end of the text closes the final line. In
// "a\r\nb" the empty piece between \r and \n is dropped, leaving "a" and "b".
QStringList nonEmptyLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            if (i > start)
                lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// Splits at spaces into at most maxSplits + 1 parts, empty parts dropped and not counted as splits.
QStringList splitAtSpaces(const QString& text, int maxSplits)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u' ')
            continue;
        // A run of spaces gives empty pieces, which must not use up a split: ps pads its columns,
        // so "  42 orvane-agent serve" with maxSplits 1 still gives "42" and "orvane-agent serve".
        const bool appended = i > start;
        if (appended)
            parts.append(text.mid(start, i - start));
        start = i + 1;
        if (appended && parts.size() == maxSplits)
            break;
    }
    // The remainder is kept whole, inner spaces included. When nothing follows the last split
    // there is no further part, so callers check the count before indexing.
    if (start < text.size())
        parts.append(text.mid(start));
    return parts;
}

QStringList words(const QString& text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

// Decimal with an optional sign, nothing else, within [min, max].
std::optional<qint64> parseDecimal(const QString& text, qint64 min, qint64 max)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        // Checked after each digit, so the next multiplication by ten cannot overflow qint64. The
        // bound lies above the largest quint32, so no value the two callers accept is lost;
        // 4294967296 gets past it and is refused by the range check below.
        if (magnitude > (qint64(1) << 33))
            return std::nullopt;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<qint32> parseInt32(const QString& text)
{
    const auto v = parseDecimal(text, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    return v ? std::optional<qint32>(static_cast<qint32>(*v)) : std::nullopt;
}

std::optional<quint32> parseUInt32(const QString& text)
{
    const auto v = parseDecimal(text, 0, std::numeric_limits<quint32>::max());
    return v ? std::optional<quint32>(static_cast<quint32>(*v)) : std::nullopt;
}

// Trailing slashes are dropped first, so "/opt/agent/" gives "agent"; a lone "/" is left by the
// loop and gives an empty name.
QString lastPathComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? p : p.mid(slash + 1);
}

// Symbolic links resolved when the path exists; otherwise the path as written, standardized.
QString resolvingSymlinks(const QString& path)
{
    // canonicalFilePath returns an empty string for a path that does not exist, which selects the
    // textual fallback.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// A `python … -m <module>` command line runs a daemon module; scripts, -c and other modules do not.
bool isPythonDaemonCommand(const QStringList& w)
{
    qsizetype j = -1;
    // The interpreter need not be the first word; option parsing starts right after the first word
    // whose file name begins with "python".
    for (qsizetype i = 0; i < w.size(); ++i) {
        if (lastPathComponent(w.at(i)).toLower().startsWith(u"python")) {
            j = i + 1;
            break;
        }
    }
    if (j < 0)
        return false;
    // Walks the interpreter's own options until one settles the answer. For "python3 -u -m
    // orvane.agent", "-u" settles nothing and is stepped over, then "-m" takes the next word as
    // the module.
    for (;;) {
        if (j >= w.size())
            return false;
        const QString& a = w.at(j);
        // Both end the interpreter's options, so no -m can follow that belongs to Python itself.
        if (a == u"--" || a == u"-")
            return false;
        if (!a.startsWith(u'-'))
            return false; // a script file
        if (a.startsWith(u"--")) {
            ++j;
            continue;
        }
        bool advanced = false;
        // Short options may be bundled, so each letter is read in turn: in "-um orvane.agent" the
        // m is found at index 2 and, with nothing after it, the module is the next word, while
        // "-morvane.agent" carries the module in the same word.
        for (qsizetype k = 1; k < a.size(); ++k) {
            const QChar letter = a.at(k);
            if (letter == u'm') {
                QString module = a.mid(k + 1);
                if (module.isEmpty()) {
                    if (j + 1 >= w.size())
                        return false;
                    module = w.at(j + 1);
                }
                return daemonModuleNames().contains(module);
            }
            if (letter == u'c')
                return false;
            // These options take a value. In "-Wignore" the rest of the word is the value and one
            // word is skipped; in "-W ignore" the value is the next word and two are skipped.
            // Otherwise the value would be taken for a script file.
            if (letter == u'W' || letter == u'X') {
                j += (k == a.size() - 1) ? 2 : 1;
                advanced = true;
                break;
            }
        }
        if (!advanced)
            ++j;
    }
}

} // namespace

// Text made only of digits and minus signs gets ".0" appended, so "5" becomes "5.0"; text with a
// point or an exponent stays as it is.
QString shortestDecimal(double value)
{
    QString text = roundTripDecimal(value);
    bool digitsOnly = !text.isEmpty();
    for (const QChar c : text) {
        if (!(c.isDigit() || c == u'-'))
            digitsOnly = false;
    }
    if (digitsOnly)
        text += QStringLiteral(".0");
    return text;
}

// The empty headings after "=" suppress the header row, and "ww" keeps long command lines from
// being cut. The column order must match parseDaemons, which splits each row once, into pid and
// command.
const QStringList& AgentDaemonScanner::listAllArguments()
{
    static const QStringList args{QStringLiteral("-axww"), QStringLiteral("-o"), QStringLiteral("pid=,command=")};
    return args;
}

// Adds the owner column for agentRunningForUser, which splits each row twice. parseDaemons must
// not be given this layout, since it would take the uid for part of the command.
const QStringList& AgentDaemonScanner::listWithUidArguments()
{
    static const QStringList args{QStringLiteral("-axww"), QStringLiteral("-o"), QStringLiteral("pid=,uid=,command=")};
    return args;
}

QStringList AgentDaemonScanner::agentExecutableCandidates()
{
#if ORVANE_DEVELOPMENT_AGENT
    return agentExecutableCandidates(Bundle::main().resourcesPath(), buildSourceDir());
#else
    // Release builds never look outside the bundle: a build folder may be writable by others.
    return agentExecutableCandidates(Bundle::main().resourcesPath(), std::nullopt);
#endif
}

QStringList AgentDaemonScanner::agentExecutableCandidates(const QString& resourcesPath,
                                                          const std::optional<QString>& projectFolder)
{
    QStringList candidates;
    if (!resourcesPath.isEmpty()) {
        const QString bundled = QDir::cleanPath(resourcesPath + QStringLiteral("/agent/")
                                                + QLatin1String(kAgentExecutableName));
        // Without a project folder the bundled path is returned even if no such file exists, so
        // there is no fallback. With one, the bundled agent wins only if it is executable;
        // otherwise the development build is the sole candidate.
        if (!projectFolder || QFileInfo(bundled).isExecutable())
            return {bundled};
    }
    // cleanPath folds the "..", so a project folder "/src/app" gives
    // "/src/agent/dist/orvane-agent/orvane-agent".
    if (projectFolder)
        candidates.append(QDir::cleanPath(*projectFolder + QStringLiteral("/../agent/dist/orvane-agent/orvane-agent")));
    return candidates;
}

std::optional<QString> AgentDaemonScanner::firstExecutable(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        // Directories usually carry the execute bit too, hence the additional isFile test.
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

std::optional<ProcessIdentity> AgentDaemonScanner::identity(qint32 pid)
{
    return ProcessInfo::identity(pid);
}

namespace {

std::expected<CapturedOutput, ProcessError> runPs(const QStringList& arguments)
{
    return runCapturingOutput(QStringLiteral("/bin/ps"), arguments, ChildProcess::Stream::null());
}

} // namespace

// Returns nothing when ps could not be run or its output is not valid UTF-8. A nonzero exit status
// is not treated as failure here but handed on in the Listing for the caller to weigh.
std::optional<AgentDaemonScanner::Listing> AgentDaemonScanner::listProcesses(const QStringList& arguments)
{
    const auto ran = runPs(arguments);
    if (!ran) {
        systemLog(QStringLiteral("[AgentManager] ps failed: ") + ran.error().description());
        return std::nullopt;
    }
    std::optional<QString> text = strict::decodeUtf8(ran->output);
    if (!text)
        return std::nullopt;
    return Listing{std::move(*text), ran->status};
}

// Asks ps for one pid only. An argument may contain line breaks, which would split the command
// over several rows in the full listing; here they become spaces, so the whole command stays
// together for classification. Blank output counts as unreadable.
std::optional<QString> AgentDaemonScanner::commandLine(qint32 pid)
{
    const auto ran = runPs({QStringLiteral("-ww"), QStringLiteral("-o"), QStringLiteral("command="),
                            QStringLiteral("-p"), QString::number(pid)});
    if (!ran)
        return std::nullopt;
    std::optional<QString> text = strict::decodeUtf8(ran->output);
    if (!text)
        return std::nullopt;
    QString joined = *text;
    for (QChar& c : joined) {
        if (isLineBreak(c))
            c = u' ';
    }
    joined = trimSpacesAndTabs(joined);
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

QString AgentDaemonScanner::heartbeatPath()
{
    return configDirectory() + u'/' + QLatin1String(kHeartbeatFileName);
}

std::optional<AgentDaemonScanner::Heartbeat> AgentDaemonScanner::readHeartbeat()
{
    return readHeartbeat(heartbeatPath(), QDateTime::currentDateTimeUtc());
}

std::optional<AgentDaemonScanner::Heartbeat> AgentDaemonScanner::readHeartbeat(const QString& path,
                                                                               const QDateTime& now)
{
    // The time is taken before the content is read. If the file is rewritten in between, the new
    // pid is paired with the older stamp, and a process started after that stamp is not vouched
    // for.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    const qint64 modifiedMicros = qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
    // Also keeps the later cast to an unsigned stamp from wrapping a negative time into a huge
    // one.
    if (modifiedMicros <= 0)
        return std::nullopt;
    // A file dated 2 seconds or more into the future is not trusted.
    if (modifiedMicros - now.toMSecsSinceEpoch() * 1000 >= 2000000)
        return std::nullopt;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue pid = doc.object().value(QStringLiteral("pid"));
    if (!pid.isDouble())
        return std::nullopt;
    const double value = pid.toDouble();
    // JSON numbers arrive as doubles. A fraction such as 12.5 or a value outside qint32 is
    // refused, because converting an out-of-range double to an integer is undefined.
    if (std::trunc(value) != value || value < std::numeric_limits<qint32>::min()
        || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return Heartbeat{static_cast<qint32>(value), static_cast<quint64>(modifiedMicros)};
}

// An empty list means that no daemon was found; nullopt means that the listing could not be
// judged. The listing row supplies only the pid and the marker match, while identity and command
// line are read afresh for each candidate.
std::optional<QList<AgentDaemonScanner::DaemonProcess>> AgentDaemonScanner::parseDaemons(
    const QString& output, qint32 ownPid, const QStringList& candidates, const std::optional<Heartbeat>& heartbeat,
    const IdentityProvider& identityOf, const CommandLineProvider& commandLineOf, ParseOptions options)
{
    QSet<qint32> seen;
    QList<DaemonProcess> result;
    for (const QString& rawLine : nonEmptyLines(output)) {
        const QString line = trimSpacesAndTabs(rawLine);
        if (!line.contains(kDaemonMarkerModule) && !line.contains(kDaemonMarkerExecutable))
            continue;
        const QStringList parts = splitAtSpaces(line, 1);
        if (parts.size() != 2)
            continue;
        const std::optional<qint32> pid = parseInt32(parts.at(0));
        // Skips this process and pids already handled. A pid is marked as seen before its checks,
        // so a second row with the same pid is not examined again even if the first was rejected.
        if (!pid || *pid == ownPid || seen.contains(*pid))
            continue;
        seen.insert(*pid);

        // The command line is read between two identity reads. Only if both agree do the command
        // and the identity belong to the same process.
        const std::optional<ProcessIdentity> before = identityOf(*pid);
        if (!before)
            continue;
        const std::optional<QString> command = commandLineOf(*pid);
        if (!command) {
            if (!options.failWhenCommandUnreadable)
                continue;
            // A live process that may be a daemon but cannot be classified fails the whole listing;
            // one that went away meanwhile is skipped.
            const std::optional<ProcessIdentity> again = identityOf(*pid);
            if (again && *again == *before)
                return std::nullopt;
            continue;
        }
        const std::optional<ProcessIdentity> again = identityOf(*pid);
        if (!again || *again != *before)
            continue; // the pid was reused while we looked

        // The heartbeat vouches for a process that had started when the file was last written.
        const bool trusted = heartbeat && heartbeat->pid == *pid && before->startTime <= heartbeat->stamp;
        // The identity stored with the pid is the one later handed to terminateStale as the
        // process it may signal.
        if (isAgentDaemonCommand(*command, before->executablePath, candidates, trusted, options.includeOneShot))
            result.append(DaemonProcess{*pid, *before});
    }
    return result;
}

// The executable path decides which rule applies, and the command text alone is never enough: an
// editor that has a file named orvane-agent open passes the marker filter but fails here.
bool AgentDaemonScanner::isAgentDaemonCommand(const QString& command, const std::optional<QString>& executablePath,
                                              const QStringList& candidates, bool trusted, bool includeOneShot)
{
    const QStringList w = words(command);
    // These two subcommands mark one-shot runs. They match as whole words anywhere in the command,
    // and even a trusted process is turned down unless the caller asks for one-shots.
    if (!includeOneShot
        && (w.contains(QStringLiteral("run-feature")) || w.contains(QStringLiteral("link-spend-request"))))
        return false;
    if (!executablePath)
        return false;
    const QString name = lastPathComponent(*executablePath);
    if (name == QLatin1String(kAgentExecutableName)) {
        // A heartbeat match accepts the agent from any location. Without it, the executable must
        // be one of the candidates once symbolic links are resolved on both sides, so a copy
        // elsewhere with the same name is left alone.
        if (trusted)
            return true;
        const QString resolved = resolvingSymlinks(*executablePath);
        for (const QString& candidate : candidates) {
            if (resolvingSymlinks(candidate) == resolved)
                return true;
        }
        return false;
    }
    // Here the executable is the interpreter, whose path says nothing about the agent, so the
    // module named on the command line decides.
    if (name.toLower().startsWith(u"python"))
        return isPythonDaemonCommand(w);
    return false;
}

// Blocks the calling thread until the process is gone or the grace period is over. The identity is
// compared right before each signal, so that a pid reused by another program is not signalled.
void AgentDaemonScanner::terminateStale(qint32 pid, const ProcessIdentity& expected, const IdentityProvider& identityOf,
                                        const SignalSender& send, double graceSeconds)
{
    const QString p = QString::number(pid);
    const auto stillSame = [&] {
        const std::optional<ProcessIdentity> now = identityOf(pid);
        return now && *now == expected;
    };
    if (!stillSame()) {
        systemLog(QStringLiteral("[AgentManager] PID ") + p
                  + QStringLiteral(" is gone or was recycled — not signalling"));
        return;
    }
    systemLog(QStringLiteral("[AgentManager] Killing stale daemon (PID ") + p + QStringLiteral(") with SIGTERM"));
    send(pid, SIGTERM);

    using Clock = std::chrono::steady_clock;
    // A steady clock keeps the wait independent of changes to the system time. A negative grace
    // period counts as zero: the loop is skipped and the SIGKILL check follows at once.
    const auto deadline = Clock::now()
                          + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(std::max(graceSeconds, 0.0)));
    while (Clock::now() < deadline) {
        if (!stillSame()) {
            systemLog(QStringLiteral("[AgentManager] Stale daemon (PID ") + p
                      + QStringLiteral(") exited during the grace period"));
            return;
        }
        // Polls twice a second, so a grace period of 5.0 allows about ten checks, and an exit is
        // noticed up to half a second late.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // The process may have exited during the last sleep, after the loop's final check, so it is
    // compared once more before SIGKILL.
    if (stillSame()) {
        systemLog(QStringLiteral("[AgentManager] Stale daemon (PID ") + p + QStringLiteral(") still alive after ")
                  + shortestDecimal(graceSeconds) + QStringLiteral("s — SIGKILL"));
        send(pid, SIGKILL);
    } else {
        systemLog(QStringLiteral("[AgentManager] PID ") + p
                  + QStringLiteral(" exited or was recycled during the grace period — skipping SIGKILL"));
    }
}

AgentDaemonScanner::AgentRunning AgentDaemonScanner::agentRunningForUser(qint32 ownPid, quint32 uid)
{
    return agentRunningForUser(listProcesses(listWithUidArguments()), ownPid, uid);
}

// Leans towards reporting an agent: the marker text is enough, with no look at the executable or
// the command's form. With uid 501, the row "812 501 /opt/orvane-agent" gives found, while the
// same row owned by 502 is passed over.
AgentDaemonScanner::AgentRunning AgentDaemonScanner::agentRunningForUser(const std::optional<Listing>& listing,
                                                                         qint32 ownPid, quint32 uid)
{
    // Unlike parseDaemons' callers, this check also rejects a listing with a nonzero exit status,
    // so that a partial listing is not reported as noneFound.
    if (!listing || listing->status != 0)
        return AgentRunning::listingFailed;
    for (const QString& line : nonEmptyLines(listing->output)) {
        if (!line.contains(kDaemonMarkerModule) && !line.contains(kDaemonMarkerExecutable))
            continue;
        // A line that cannot be judged counts as a running agent.
        const QStringList parts = splitAtSpaces(line, 2);
        if (parts.size() < 3)
            return AgentRunning::found;
        const std::optional<qint32> pid = parseInt32(parts.at(0));
        const std::optional<quint32> owner = parseUInt32(parts.at(1));
        if (!pid || !owner)
            return AgentRunning::found;
        if (*pid == ownPid || *owner != uid)
            continue;
        return AgentRunning::found;
    }
    return AgentRunning::noneFound;
}

// Ends daemons that are already running, one after another, so the worst case is about five
// seconds for each. Does nothing when the listing fails or cannot be judged.
void AgentDaemonScanner::preLaunchSweep()
{
    const std::optional<Listing> listing = listProcesses(listAllArguments());
    if (!listing)
        return;
    const auto daemons = parseDaemons(listing->output, static_cast<qint32>(::getpid()), agentExecutableCandidates(),
                                      readHeartbeat(), &AgentDaemonScanner::identity, &AgentDaemonScanner::commandLine,
                                      ParseOptions{});
    if (!daemons || daemons->isEmpty())
        return;
    QStringList pids;
    for (const DaemonProcess& d : *daemons)
        pids.append(QString::number(d.pid));
    systemLog(QStringLiteral("[AgentManager] Found existing agent daemons before launch: [")
              + pids.join(QStringLiteral(", ")) + u']');
    for (const DaemonProcess& d : *daemons)
        terminateStale(d.pid, d.identity, &AgentDaemonScanner::identity, &AgentDaemonScanner::systemKill, 5.0);
}

// Differs from preLaunchSweep in two ways: one-shot runs are included, and the processes found
// first pass through leftovers, which spares those whose parent application is still running.
void AgentDaemonScanner::endLeftoverProcesses()
{
    const std::optional<Listing> listing = listProcesses(listAllArguments());
    if (!listing)
        return;
    const qint32 own = static_cast<qint32>(::getpid());
    const auto found = parseDaemons(listing->output, own, agentExecutableCandidates(), readHeartbeat(),
                                    &AgentDaemonScanner::identity, &AgentDaemonScanner::commandLine,
                                    ParseOptions{.includeOneShot = true});
    if (!found)
        return;
    // Compared with the name of each parent's executable to recognize another running instance of
    // this application.
    const QString program = lastPathComponent(QCoreApplication::applicationFilePath());
    const auto parentOf = [](qint32 pid) -> std::optional<qint32> {
        const auto parent = ProcessInfo::parentPid(pid);
        return parent ? std::optional<qint32>(*parent) : std::nullopt;
    };
    const QList<DaemonProcess> left = leftovers(*found, own, program, parentOf, &AgentDaemonScanner::identity);
    if (left.isEmpty())
        return;
    QStringList pids;
    for (const DaemonProcess& d : left)
        pids.append(QString::number(d.pid));
    systemLog(QStringLiteral("[AgentManager] Found agent processes left by an earlier run: [")
              + pids.join(QStringLiteral(", ")) + u']');
    for (const DaemonProcess& d : left)
        terminateStale(d.pid, d.identity, &AgentDaemonScanner::identity, &AgentDaemonScanner::systemKill, 5.0);
}

// Keeps the processes whose application is gone, judged by their present parent. With ownPid 900,
// a daemon whose parent is 900 is spared, and so is one whose parent runs an executable named like
// ours; one handed over to pid 1 is returned.
QList<AgentDaemonScanner::DaemonProcess> AgentDaemonScanner::leftovers(const QList<DaemonProcess>& daemons,
                                                                       qint32 ownPid, const QString& ownExecutableName,
                                                                       const ParentProvider& parentOf,
                                                                       const IdentityProvider& identityOf)
{
    QList<DaemonProcess> left;
    for (const DaemonProcess& d : daemons) {
        // A process whose parent cannot be read is gone.
        const std::optional<qint32> parent = parentOf(d.pid);
        // Direct children of this process are in use and must not be ended.
        if (!parent || *parent == ownPid)
            continue;
        // Adopted by init or a session's reaper (whose identity may not be readable): its app is gone.
        const std::optional<ProcessIdentity> adopter = identityOf(*parent);
        // An unreadable parent identity does not spare the process; only a parent positively
        // recognized by its executable name does.
        if (adopter && lastPathComponent(adopter->executablePath) == ownExecutableName)
            continue;
        left.append(d);
    }
    return left;
}

void AgentDaemonScanner::systemKill(qint32 pid, int signal)
{
    // kill(2) reads 0 and negative pids as process groups, even "every process": never a daemon.
    if (pid <= 0)
        return;
    ::kill(pid, signal);
}

} // namespace orvane
