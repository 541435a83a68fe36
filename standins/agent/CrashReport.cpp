/*
 * Ends the process the way a planned crash of the agent would look from outside. A fixed table of
 * frames feeds both the JSON record and the printed traceback, so the two agree on files,
 * functions and lines unless the plan overrides the record. The record, the traceback and the log
 * entry are all written before the process ends, since neither way of ending it returns.
 */
#include "CrashReport.h"

#include "AgentLog.h"
#include "ProcessOutput.h"

#include "foundation/files/AtomicFile.h"
#include "foundation/json/Json.h"
#include "foundation/strict/Strict.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <cstdlib>
#include <unistd.h>

namespace orvane {

namespace {

struct Frame {
    const char* file;
    const char* function;
    int line;
    const char* source;
};

// Where an uncaught exception of the agent's poll loop would surface.
constexpr Frame kFrames[] = {
    {"orvane/agent/daemon.py", "run", 214, "self._loop.run_forever()"},
    {"orvane/agent/loop.py", "tick", 87, "self._ingest.poll()"},
    {"orvane/agent/sources/ingest.py", "poll", 41, "raise self._error"},
};

QString moduleName(const char* file)
{
    // "orvane/agent/sources/ingest.py" becomes "ingest", so its frame in the record reads
    // "ingest:poll:41".
    QString name = QFileInfo(QString::fromLatin1(file)).fileName();
    if (name.endsWith(QLatin1String(".py")))
        name.chop(3);
    return name;
}

} // namespace

QJsonObject crashRecord(const CrashPlan& plan, qint64 pid, double nowSeconds)
{
    QJsonArray frames;
    for (const Frame& f : kFrames)
        frames.append(QStringLiteral("%1:%2:%3").arg(moduleName(f.file), QLatin1String(f.function)).arg(f.line));
    QJsonObject record{
        {QStringLiteral("pid"), pid},
        {QStringLiteral("ts"), nowSeconds},
        {QStringLiteral("exc_type"), plan.excType},
        {QStringLiteral("agent_version"), agentVersion()},
        {QStringLiteral("frames"), frames},
    };
    // Runs after the defaults are in place, because insert replaces the value of a key that
    // exists: an override may change "pid" or "frames" as well as add new keys.
    for (auto it = plan.recordOverrides.begin(); it != plan.recordOverrides.end(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

QByteArray crashTraceback(const CrashPlan& plan)
{
    QByteArray out("Traceback (most recent call last):\n");
    for (const Frame& f : kFrames) {
        out += QStringLiteral("  File \"/opt/orvane-agent/%1\", line %2, in %3\n    %4\n")
                   .arg(QLatin1String(f.file))
                   .arg(f.line)
                   .arg(QLatin1String(f.function), QLatin1String(f.source))
                   .toUtf8();
    }
    out += (plan.excType + QStringLiteral(": ") + plan.message + QLatin1Char('\n')).toUtf8();
    return out;
}

void crashAsPlanned(const AgentEnvironment& env, const CrashPlan& plan)
{
    if (plan.writeRecord) {
        const QJsonObject record = crashRecord(plan, ::getpid(), QDateTime::currentMSecsSinceEpoch() / 1000.0);
        const QString path = env.crashRecordFile();
        AtomicWriteOptions options;
        // The fresh UUID gives each write its own temporary name, so two processes crashing
        // together don't write into the same one.
        options.tempName = QFileInfo(path).fileName() + QLatin1Char('.') + strict::newUuidString();
        // A failure here is only noted on standard error; the crash still goes on to its traceback
        // and planned ending.
        if (auto folder = ensurePrivateFolder(env.configDirectory()); !folder)
            writeStderr(("orvane-agent: " + folder.error().description() + "\n").toUtf8());
        else if (auto written = writeFileAtomically(path, json::compactBytes(record), options); !written)
            writeStderr(("orvane-agent: " + written.error().description() + "\n").toUtf8());
    }
    writeStderr(crashTraceback(plan));
    AgentLog(env).write(QStringLiteral("ERROR"), QStringLiteral("crashed with %1: %2").arg(plan.excType, plan.message));
    if (plan.signal)
        endBySignal(*plan.signal);
    // A planned signal takes precedence, so the exit code counts only without one. _Exit runs no
    // destructors or exit handlers, and the traceback needs none because it went out unbuffered.
    std::_Exit(plan.exitCode);
}

} // namespace orvane
