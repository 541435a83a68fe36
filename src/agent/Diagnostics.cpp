/*
 * Builds a plain-text diagnostics report from app facts, two asynchronous probes and the agent's
 * files, and redacts it before handing it on. buildDiagnosticsReport() starts the server version
 * and OAuth probes, and whichever answers last triggers diagnosticsText() and then
 * redactDiagnostics(), on the main thread when an application object exists. The probes share one
 * mutex-guarded record that their callbacks keep alive. Missing sources and unreadable files
 * become placeholder text, so a report comes out even when little is known.
 */
#include "agent/Diagnostics.h"

#include "config/Configuration.h"
#include "foundation/json/Json.h"
#include "foundation/queue/HandOff.h"
#include "foundation/time/Clock.h"
#include "platform/ErrorReporting.h"
#include "platform/core/Paths.h"
#include "platform/gui/Pasteboard.h"
#include "session/ClientIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSysInfo>

#include <mutex>

namespace orvane {

namespace {

// The section headings in diagnosticsText() spell out 200 and 50 as text, so a changed limit needs
// its heading changed too.
constexpr int kLogTailLines = 200;
constexpr int kCrashFrameLines = 50;

// The log files are read whole. Bytes that are not UTF-8 become U+FFFD rather than losing the file:
// a rotation may cut a character in two at the start of the live log.
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() reports no failure itself, so the error state is checked afterwards. An empty file
    // gives an empty string, which callers can tell from a file that could not be read.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    return QString(decoder(bytes));
}

QString heartbeatPath(const QString& configDirectory)
{
    return QDir(configDirectory).filePath(QStringLiteral("agent_heartbeat.json"));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString systemVersionString()
{
    return QStringLiteral("%1, kernel %2").arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

const QString& sensitiveAlternation()
{
    // The words go into the patterns unescaped, so each one has to be valid as a regular
    // expression alternative.
    static const QString alternation = ErrorReporting::sensitiveKeyWords().join(QLatin1Char('|'));
    return alternation;
}

struct RedactionRule {
    QRegularExpression pattern;
    QString replacement; // "\\1" stands for the first group
};

const QList<RedactionRule>& redactionRules()
{
    // Compiled once, on the first report, and shared from then on; initialization of a local
    // static is thread-safe.
    static const QList<RedactionRule> rules = [] {
        const auto compile = [](const QString& pattern) {
            // ICU semantics: \w, \d, \s and \b know Unicode.
            QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
            // An invalid pattern matches nothing and would leave its rule without effect, so debug
            // builds stop here.
            Q_ASSERT_X(re.isValid(), "redactionRules", qPrintable(re.errorString()));
            return re;
        };
        // A value after "=" or ":": quoted, or up to the next "key=" or the end of the line.
        const QString assignedValue = QStringLiteral(
            R"re((?:"[^"\n]*"|'[^'\n]*'|[^\n]*?(?=[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[=:]|[ \t]*(?:\n|$))))re");
        // A JSON value after a quoted key.
        const QString jsonValue = QStringLiteral(R"re((?:"(?:[^"\\]|\\.)*"|'[^'\n]*'|[^,\n}\]]+))re");
        const QString& w = sensitiveAlternation();
        // The value is written as a quoted string whatever its type was, so a redacted number
        // still leaves valid JSON.
        const QString jsonRedacted = QStringLiteral("\"\\1\": \"[redacted]\"");
        // The rules run in this order, each on the text the one before it left. A later rule may
        // match a value already replaced, which does no harm because it writes the same marker
        // again. Example: "password=abc retry=3" becomes "password=[redacted] retry=3", since an
        // unquoted value ends before the next key. The rules for quoted keys cover the
        // pretty-printed heartbeat and OAuth sections.
        return QList<RedactionRule>{
            {compile(QStringLiteral(
                         R"re((?i)\b(token|api_key|apikey|secret|password|refresh_token|access_token)\s*[=:]\s*)re")
                     + assignedValue),
             QStringLiteral("\\1=[redacted]")},
            {compile(QStringLiteral(R"re((?i)\bBearer\s+[A-Za-z0-9._~+/=-]+)re")), QStringLiteral("Bearer [redacted]")},
            // Secrets as JSON keys ("access_token": "…", "password": "…"), which the key=value form
            // above misses because of the closing quote.
            {compile(QStringLiteral(R"re((?i)"([^"\n]*(?:token|api_key|apikey|secret|password))"\s*:\s*)re")
                     + jsonValue),
             jsonRedacted},
            {compile(QStringLiteral(R"re("([^"\n]*(?:)re") + w + QStringLiteral(R"re()[^"\n]*)"\s*:\s*)re")
                     + jsonValue),
             jsonRedacted},
            {compile(QStringLiteral(R"re(\b([A-Za-z_]*(?:)re") + w + QStringLiteral(R"re()[A-Za-z_]*)\s*[=:]\s*)re")
                     + assignedValue),
             QStringLiteral("\\1=[redacted]")},
            {compile(QStringLiteral(R"re([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})re")),
             QStringLiteral("[email]")},
            {compile(QStringLiteral(
                 R"re((?<![\w.])(?:\+\d{1,3}[\s.-]?)?\(?\d{3}\)?[\s.-]?\d{3}[\s.-]?\d{4}\b|\+\d{8,15}\b)re")),
             QStringLiteral("[phone]")},
        };
    }();
    return rules;
}

const QRegularExpression& locationPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            R"re(^\s*File "(?:[^"]*/)?([A-Za-z0-9_.-]+?)(?:\.py)?", line (\d+),? in ([A-Za-z0-9_.<>]+)\s*$)re"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& exceptionPattern()
{
    // The name has to start the line and be followed by a colon or the line's end, so a sentence
    // that merely mentions an error does not match.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(^([A-Za-z_][A-Za-z0-9_.]*(?:Error|Exception|Interrupt|Exit|Warning))(?::|$))re"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QStringList& crashMarkers()
{
    static const QStringList markers{QStringLiteral("Traceback (most recent call last):"),
                                     QStringLiteral("Fatal Python error"), QStringLiteral("Current thread"),
                                     QStringLiteral("Thread 0x")};
    return markers;
}

} // namespace

QString diagnosticsAgentStateText(DiagnosticsAgentState state)
{
    // There is no default case, so a compiler that checks enum switches can report a state added
    // without a text.
    switch (state) {
    case DiagnosticsAgentState::crashed:
        return QStringLiteral("Agent crashed");
    case DiagnosticsAgentState::notAuthenticated:
        return QStringLiteral("Agent waiting for sign-in");
    case DiagnosticsAgentState::missing:
        return QStringLiteral("Agent missing");
    case DiagnosticsAgentState::starting:
        return QStringLiteral("Agent starting");
    case DiagnosticsAgentState::running:
        return QStringLiteral("Agent running");
    case DiagnosticsAgentState::stale:
        return QStringLiteral("Agent stale");
    case DiagnosticsAgentState::blockedByLaunchd:
        return QStringLiteral("Legacy agent conflict");
    }
    return QString();
}

// Fills in what the installation itself knows. Probes, permissions and engine facts are not set
// here; where they stay unset, the report shows its placeholders or default values.
DiagnosticsSources DiagnosticsSources::installation()
{
    const ClientIdentity& identity = clientIdentity();
    DiagnosticsSources sources;
    sources.appShortVersion = identity.appShortVersion;
    sources.appBuildNumber = identity.appBuildNumber;
    sources.clientID = identity.clientID;
    // Takes the part before the first slash; a value without a slash is kept whole.
    sources.systemName = identity.clientPlatform.section(QLatin1Char('/'), 0, 0);
    sources.systemVersion = systemVersionString();
    sources.logsDirectory = Paths::logsDirectory();
    // Qualified because the struct's own configDirectory member hides the free function inside
    // this method.
    sources.configDirectory = orvane::configDirectory();
    sources.clock = Clock::live();
    return sources;
}

// Returns without waiting for the probes. Each probe has to call back exactly once: the count
// starts at 2, so a probe that never answers means completion never runs, and a repeated answer
// would upset the count.
void buildDiagnosticsReport(DiagnosticsSources sources, std::function<void(const QString& report)> completion)
{
    // Both callbacks hold this through a shared pointer, so it outlives the function call and
    // lasts until the report is delivered.
    struct Pending {
        std::mutex mutex;
        int outstanding = 2;
        std::optional<DiagnosticsServerVersion> version;
        std::optional<OAuthHealth> oauthHealth;
        DiagnosticsSources sources;
        std::function<void(const QString&)> completion;
    };
    auto pending = std::make_shared<Pending>();
    pending->sources = std::move(sources);
    pending->completion = std::move(completion);

    // Runs after each probe; the last one hands the rest to the main thread.
    const auto leave = [pending] {
        {
            // The results are stored under this same mutex before the count drops. Whoever brings
            // it to 0 therefore sees both results, and finish can read them without locking
            // because no writer is left.
            std::lock_guard lock(pending->mutex);
            if (--pending->outstanding > 0)
                return;
        }
        const auto finish = [pending] {
            const QString text = Diagnostics::diagnosticsText(pending->sources, pending->version, pending->oauthHealth);
            const QString report = Diagnostics::redactDiagnostics(text);
            if (pending->completion)
                pending->completion(report);
        };
        // The queued call goes through the event loop even when the last probe answers on the main
        // thread. Without an application object there is no loop to post to, so the report is
        // built right here on the answering thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, handedOff(finish), Qt::QueuedConnection);
        else
            finish();
    };

    const auto versionProbe = pending->sources.fetchVersion;
    const auto oauthProbe = pending->sources.fetchOAuthHealth;
    // A missing probe counts as answered at once with no result. Because both probes are in the
    // count from the start, a first one that answers immediately only lowers it to 1 and cannot
    // finish the report before the second has been started.
    if (versionProbe) {
        versionProbe([pending, leave](std::optional<DiagnosticsServerVersion> version) {
            {
                std::lock_guard lock(pending->mutex);
                pending->version = std::move(version);
            }
            leave();
        });
    } else {
        leave();
    }
    if (oauthProbe) {
        oauthProbe([pending, leave](std::optional<OAuthHealth> health) {
            {
                std::lock_guard lock(pending->mutex);
                pending->oauthHealth = std::move(health);
            }
            leave();
        });
    } else {
        leave();
    }
}

void copyDiagnosticsReport(DiagnosticsSources sources, std::function<void()> copied)
{
    buildDiagnosticsReport(std::move(sources), [copied = std::move(copied)](const QString& report) {
        // The pasteboard belongs to the GUI, which is why the hand-off to the main thread above
        // matters here. The callback runs after the text has been set, so it can confirm the copy
        // to the user.
        Pasteboard::current()->setText(report);
        if (copied)
            copied();
    });
}

std::optional<QString> currentAgentVersion()
{
    return currentAgentVersion(configDirectory());
}

// Prefers the version in the heartbeat file and falls back to daemon_version.txt. A missing file,
// a value that is not a string and an empty value all lead on to the next source, and none is
// returned when both fail.
std::optional<QString> currentAgentVersion(const QString& configDirectory)
{
    if (const auto heartbeat = json::readObjectFile(heartbeatPath(configDirectory))) {
        const QJsonValue version = heartbeat->value(QStringLiteral("agent_version"));
        if (version.isString() && !version.toString().isEmpty())
            return version.toString();
    }
    if (const auto text = readText(QDir(configDirectory).filePath(QStringLiteral("daemon_version.txt")))) {
        // Text files usually end in a line feed, which would otherwise break the report's agent
        // line: "1.4.2\n" gives "1.4.2".
        const QString trimmed = text->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

namespace Diagnostics {

// Collects the sections in a fixed order and reads the files on the calling thread. The result is
// not redacted yet; buildDiagnosticsReport() passes it through redactDiagnostics() before anyone
// receives it, and a new caller has to do the same.
QString diagnosticsText(const DiagnosticsSources& sources, const std::optional<DiagnosticsServerVersion>& version,
                        const std::optional<OAuthHealth>& oauthHealth)
{
    // Requested before the permission section below reads the grants.
    if (sources.permissions && sources.permissions->refresh)
        sources.permissions->refresh();

    const QDateTime now = sources.clock ? sources.clock->now() : QDateTime::currentDateTimeUtc();
    const DiagnosticsEngineFacts engine = sources.engineFacts ? sources.engineFacts() : DiagnosticsEngineFacts{};

    QStringList lines;
    // The empty string at the end of a section becomes a blank line once the lines are joined.
    lines << QStringLiteral("Nembry diagnostics \u2014 ") + now.toUTC().toString(Qt::ISODate) << QString();

    lines << QStringLiteral("[versions]");
    lines << QStringLiteral("app: %1 (%2)").arg(sources.appShortVersion, sources.appBuildNumber);
    lines << QStringLiteral("agent: ")
                 + currentAgentVersion(sources.configDirectory).value_or(QStringLiteral("unknown"));
    // No version probe and a probe without a result look the same here, and both print
    // "unreachable".
    if (version) {
        QString server = QStringLiteral("server: ") + version->version;
        // Twelve characters identify the commit; a shorter hash is kept whole.
        if (version->gitSha)
            server += QStringLiteral(" (") + version->gitSha->left(12) + QLatin1Char(')');
        lines << server;
    } else {
        lines << QStringLiteral("server: unreachable");
    }
    lines << sources.systemName + QStringLiteral(": ") + sources.systemVersion;
    lines << QStringLiteral("device: ") + sources.clientID << QString();

    lines << QStringLiteral("[permissions]");
    if (sources.permissions) {
        const auto& permissions = *sources.permissions;
        // A grant callback that is not set prints false. "unavailable" is kept for the case where
        // there is no permissions object at all.
        lines << QStringLiteral("full_disk_access: ")
                     + boolText(permissions.fullDiskAccessGranted && permissions.fullDiskAccessGranted());
        lines << QStringLiteral("notifications: ")
                     + boolText(permissions.notificationsGranted && permissions.notificationsGranted());
    } else {
        lines << QStringLiteral("unavailable");
    }
    lines << QString();

    lines << QStringLiteral("[engine]");
    lines << QStringLiteral("connected: ") + boolText(engine.isConnected);
    lines << QStringLiteral("local_agent: ") + diagnosticsAgentStateText(engine.localAgentState);
    lines << QStringLiteral("last_error: ") + engine.error.value_or(QStringLiteral("none")) << QString();

    lines << QStringLiteral("[oauth_health]");
    lines << (oauthHealth ? prettyJson(oauthHealth->encode()) : QStringLiteral("unavailable")) << QString();

    lines << QStringLiteral("[agent_heartbeat]");
    const auto heartbeat = json::readObjectFile(heartbeatPath(sources.configDirectory));
    lines << (heartbeat ? prettyJson(*heartbeat) : QStringLiteral("(no heartbeat)")) << QString();

    lines << QStringLiteral("[agent.log tail 200]");
    lines << agentLogTail(QDir(sources.logsDirectory).filePath(QStringLiteral("agent.log"))) << QString();

    lines << QStringLiteral("[agent.crash.log frames, last 50]");
    lines << agentCrashFrames(QDir(sources.logsDirectory).filePath(QStringLiteral("agent.crash.log")));
    return lines.join(QLatin1Char('\n'));
}

QString redactDiagnostics(const QString& text)
{
    QString result = text;
    // Works on the whole report and not line by line, so the patterns have to exclude line feeds
    // themselves where a value must not run on into the next line.
    for (const RedactionRule& rule : redactionRules())
        result.replace(rule.pattern, rule.replacement);
    return result;
}

QString agentLogTail(const QString& path)
{
    const auto text = readText(path);
    // A missing log and one that cannot be opened or read give the same placeholder, such as "(no
    // agent.log)".
    if (!text)
        return QStringLiteral("(no %1)").arg(QFileInfo(path).fileName());
    const QStringList lines = text->split(QLatin1Char('\n'));
    // 500 pieces start at index 300; with fewer than 200 the start is held at 0 and the whole log
    // is kept.
    return lines.mid(std::max<qsizetype>(0, lines.size() - kLogTailLines)).join(QLatin1Char('\n'));
}

QString agentCrashFrames(const QString& path)
{
    const auto text = readText(path);
    if (!text)
        return QStringLiteral("(no %1)").arg(QFileInfo(path).fileName());
    QStringList frames;
    for (const QString& line : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Lines are filtered before the limit applies, so the 50 count recognized frames and not
        // raw lines. With 120 frames the result starts at index 70. A readable file without frames
        // gives empty text, not the placeholder.
        if (auto frame = crashFrameLine(line))
            frames.append(*frame);
    }
    return frames.mid(std::max<qsizetype>(0, frames.size() - kCrashFrameLines)).join(QLatin1Char('\n'));
}

// Lets through only recognized parts of a crash log line. Source lines, exception messages and
// other text give none, which keeps whatever data they quote out of the report.
std::optional<QString> crashFrameLine(const QString& line)
{
    const QRegularExpressionMatch location = locationPattern().match(line);
    if (location.hasMatch())
        return QStringLiteral("  %1:%2:%3").arg(location.captured(1), location.captured(3), location.captured(2));
    const QRegularExpressionMatch exception = exceptionPattern().match(line);
    // Returns the type alone: "ValueError: bad input" becomes "ValueError".
    if (exception.hasMatch())
        return exception.captured(1);
    for (const QString& marker : crashMarkers()) {
        // Returns the marker and not the line, so thread addresses and the detail after "Fatal
        // Python error" are dropped.
        if (line.startsWith(marker))
            return marker;
    }
    return std::nullopt;
}

QString prettyJson(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted; the indented form ends with a line feed of its own.
    QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (json.endsWith(QLatin1Char('\n')))
        json.chop(1);
    return json;
}

} // namespace Diagnostics

} // namespace orvane
