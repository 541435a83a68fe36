/*
 * Decodes the JSON scenario that scripts the agent into plain structs. load() reads the file and
 * AgentScenario::decode() passes down through the daemon and command scripts to single output
 * steps and the crash plan. Each decoder refuses unknown keys, reads its fields, checks their
 * ranges and records problems on its ObjectReader, whose finish() gives the result. scriptFor()
 * then picks the script for a parsed command.
 */
#include "AgentScenario.h"

#include <QFile>
#include <QSet>

#include <csignal>

namespace orvane {

using json::Decoded;
using json::DecodeError;
using json::ObjectReader;

namespace {

// Large enough for any pipe test, small enough that a typo does not eat the machine's memory.
constexpr qint64 kMaxGeneratedBytes = 64LL * 1024 * 1024;

// Unknown keys are errors, so a misspelt key cannot silently script nothing.
void rejectUnknownKeys(ObjectReader& r, std::initializer_list<const char*> allowed)
{
    QSet<QString> names;
    for (const char* a : allowed)
        names.insert(QLatin1String(a));
    // Reports the first unknown key and stops there.
    for (auto it = r.object().begin(); it != r.object().end(); ++it) {
        if (!names.contains(it.key())) {
            r.fail(it.key(), QStringLiteral("unknown key"));
            return;
        }
    }
}

// An absent signal passes. Signal 0 is refused, because sending it just tests whether a process
// exists and ends nothing.
void checkSignal(ObjectReader& r, const std::optional<int>& signal)
{
    if (signal && (*signal < 1 || *signal >= NSIG))
        r.fail(QStringLiteral("signal"), QStringLiteral("a signal number"));
}

// A parent process sees just the low 8 bits of an exit status, so 256 would arrive as 0.
void checkExitCode(ObjectReader& r, int code)
{
    if (code < 0 || code > 255)
        r.fail(QStringLiteral("exit_code"), QStringLiteral("an exit code from 0 to 255"));
}

// An absent value passes. The comparisons are negated so that a NaN, which compares false with
// everything, fails too. With `positive` set, 0 is refused; otherwise it is allowed.
void checkSeconds(ObjectReader& r, const char* key, const std::optional<double>& s, bool positive)
{
    if (s && (positive ? !(*s > 0) : !(*s >= 0)))
        r.fail(QLatin1String(key), positive ? QStringLiteral("seconds above 0") : QStringLiteral("seconds, 0 or more"));
}

// Makes exactly n bytes in lines of 100, each newline included, and always ends with a newline.
// For n = 250 the newlines are at 99, 199 and 249, so the last line is 50 bytes long.
QByteArray bulk(qint64 n)
{
    QByteArray out(n, 'x');
    for (qint64 i = 99; i < n; i += 100)
        out[i] = '\n';
    if (n > 0)
        out[n - 1] = '\n';
    return out;
}

// Always returns a list, empty when "steps" is absent. A bad list is recorded on r, so it surfaces
// through the caller's finish(), not through this return value.
Decoded<QList<OutputStep>> readSteps(ObjectReader& r)
{
    std::optional<QList<OutputStep>> steps;
    r.read(QStringLiteral("steps"), steps);
    return steps.value_or(QList<OutputStep>{});
}

} // namespace

Decoded<OutputStep> OutputStep::decode(const QJsonValue& value)
{
    ObjectReader r(value);
    rejectUnknownKeys(r, {"stream", "line", "raw_base64", "invalid_utf8", "long_line", "bulk_bytes", "sleep_s"});
    OutputStep step;
    std::optional<QString> stream;
    r.read(QStringLiteral("stream"), stream);
    // An absent stream equals neither text, so the step keeps its default, stdout.
    if (stream == QLatin1String("stderr"))
        step.stream = Stream::Stderr;
    else if (stream && *stream != QLatin1String("stdout"))
        r.fail(QStringLiteral("stream"), QStringLiteral("\"stdout\" or \"stderr\""));

    // Counts the keys present, whatever their values. {"line": "a", "sleep_s": 1} counts 2 and
    // {"stream": "stderr"} counts 0; both are refused. The branches below test the keys in turn
    // and would otherwise silently ignore a second one.
    int actions = 0;
    for (const char* k : {"line", "raw_base64", "invalid_utf8", "long_line", "bulk_bytes", "sleep_s"})
        actions += r.contains(QLatin1String(k)) ? 1 : 0;
    if (r.ok() && actions != 1) {
        r.fail(QString(),
               QStringLiteral("exactly one of line, raw_base64, invalid_utf8, long_line, bulk_bytes, sleep_s"));
        return r.finish(std::move(step));
    }

    if (r.contains(QStringLiteral("line"))) {
        // Taken as a raw value because two types are allowed. An object is written as compact
        // JSON, a text as it stands; both get one newline.
        const QJsonValue line = r.object().value(QStringLiteral("line"));
        if (line.isObject())
            step.bytes = json::compactBytes(line.toObject()) + '\n';
        else if (line.isString())
            step.bytes = line.toString().toUtf8() + '\n';
        else
            r.fail(QStringLiteral("line"), QStringLiteral("a JSON object or a text"));
    } else if (r.contains(QStringLiteral("raw_base64"))) {
        QString b64;
        r.read(QStringLiteral("raw_base64"), b64);
        // Strict decoding: a stray character is an error and is not skipped. No newline is added,
        // so a step can write part of a line, or bytes that are not text.
        auto decoded = QByteArray::fromBase64Encoding(b64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (r.ok() && !decoded)
            r.fail(QStringLiteral("raw_base64"), QStringLiteral("base64 text"));
        else
            step.bytes = decoded.decoded;
    } else if (r.contains(QStringLiteral("invalid_utf8"))) {
        bool on = false;
        r.read(QStringLiteral("invalid_utf8"), on);
        // The bytes are invalid on purpose: 0xff and 0xfe never occur in UTF-8, and 0xc3 needs a
        // continuation byte, which 0x28 is not. With false the bytes stay empty and the step is a
        // pause of 0 seconds.
        if (on)
            step.bytes = QByteArray("not utf-8: \xff\xfe \xc3\x28 end\n");
    } else if (r.contains(QStringLiteral("long_line")) || r.contains(QStringLiteral("bulk_bytes"))) {
        const bool oneLine = r.contains(QStringLiteral("long_line"));
        qint64 n = 0;
        r.read(oneLine ? QStringLiteral("long_line") : QStringLiteral("bulk_bytes"), n);
        // The range is checked before anything is allocated. "long_line" adds its newline to the
        // count, so 10 gives 11 bytes, while "bulk_bytes" gives exactly the number asked for.
        if (r.ok() && (n < 1 || n > kMaxGeneratedBytes))
            r.fail(oneLine ? QStringLiteral("long_line") : QStringLiteral("bulk_bytes"),
                   QStringLiteral("a byte count from 1 to 64 MiB"));
        else if (r.ok())
            step.bytes = oneLine ? QByteArray(n, 'x') + '\n' : bulk(n);
    } else {
        std::optional<double> s;
        r.read(QStringLiteral("sleep_s"), s);
        checkSeconds(r, "sleep_s", s, false);
        step.sleepSeconds = s.value_or(0);
    }
    return r.finish(std::move(step));
}

Decoded<CommandScript> CommandScript::decode(const QJsonValue& value)
{
    ObjectReader r(value);
    rejectUnknownKeys(r, {"steps", "exit_code", "signal", "hang", "ignore_sigterm"});
    CommandScript s;
    auto steps = readSteps(r);
    if (steps)
        s.steps = *steps;
    r.readOr(QStringLiteral("exit_code"), s.exitCode);
    r.read(QStringLiteral("signal"), s.signal);
    r.readOr(QStringLiteral("hang"), s.hang);
    r.readOr(QStringLiteral("ignore_sigterm"), s.ignoreSigterm);
    // Checked after reading, so the limits apply to the value that will be used, default or given.
    checkExitCode(r, s.exitCode);
    checkSignal(r, s.signal);
    return r.finish(std::move(s));
}

Decoded<CrashPlan> CrashPlan::decode(const QJsonValue& value)
{
    ObjectReader r(value);
    rejectUnknownKeys(r, {"after_s", "exit_code", "signal", "exc_type", "message", "record"});
    CrashPlan c;
    std::optional<double> after;
    r.read(QStringLiteral("after_s"), after);
    checkSeconds(r, "after_s", after, false);
    // Without "after_s" the crash is due after 0 seconds, that is, as soon as the event loop gets
    // to the timer.
    c.afterSeconds = after.value_or(0);
    r.readOr(QStringLiteral("exit_code"), c.exitCode);
    r.read(QStringLiteral("signal"), c.signal);
    r.readOr(QStringLiteral("exc_type"), c.excType);
    r.readOr(QStringLiteral("message"), c.message);
    checkExitCode(r, c.exitCode);
    checkSignal(r, c.signal);
    // "record": false leaves no crash record; an object replaces keys of the record as written.
    const QJsonValue record = r.object().value(QStringLiteral("record"));
    // A missing key is undefined and keeps the default, which writes the record. An explicit null
    // is not undefined, so it is refused like a number or a text.
    if (record.isBool())
        c.writeRecord = record.toBool();
    else if (record.isObject())
        c.recordOverrides = record.toObject();
    else if (!record.isUndefined() && r.ok())
        r.fail(QStringLiteral("record"), QStringLiteral("true, false or an object"));
    return r.finish(std::move(c));
}

Decoded<DaemonScript> DaemonScript::decode(const QJsonValue& value)
{
    ObjectReader r(value);
    rejectUnknownKeys(r, {"heartbeat_interval_s", "session_check_interval_s", "stop_heartbeat_after_s",
                          "ignore_sigterm", "steps", "crash"});
    DaemonScript d;
    // Read as optionals so that absent intervals can fall back to the struct's defaults, 30 and 60
    // seconds, below.
    std::optional<double> beat, check;
    r.read(QStringLiteral("heartbeat_interval_s"), beat);
    r.read(QStringLiteral("session_check_interval_s"), check);
    r.read(QStringLiteral("stop_heartbeat_after_s"), d.stopHeartbeatAfterSeconds);
    // The two repeating intervals must be above 0, but the heartbeat may stop after 0 seconds,
    // because that timer fires once.
    checkSeconds(r, "heartbeat_interval_s", beat, true);
    checkSeconds(r, "session_check_interval_s", check, true);
    checkSeconds(r, "stop_heartbeat_after_s", d.stopHeartbeatAfterSeconds, false);
    d.heartbeatIntervalSeconds = beat.value_or(d.heartbeatIntervalSeconds);
    d.sessionCheckIntervalSeconds = check.value_or(d.sessionCheckIntervalSeconds);
    r.readOr(QStringLiteral("ignore_sigterm"), d.ignoreSigterm);
    auto steps = readSteps(r);
    if (steps)
        d.steps = *steps;
    r.read(QStringLiteral("crash"), d.crash);
    return r.finish(std::move(d));
}

Decoded<AgentScenario> AgentScenario::decode(const QJsonValue& value)
{
    ObjectReader r(value);
    rejectUnknownKeys(r, {"daemon", "commands"});
    AgentScenario s;
    r.readOr(QStringLiteral("daemon"), s.daemon);
    std::optional<QMap<QString, CommandScript>> commands;
    r.read(QStringLiteral("commands"), commands);
    if (commands)
        s.commands = *commands;
    return r.finish(std::move(s));
}

// Returns null when nothing is scripted for the command. Otherwise the pointer leads into
// `commands`, so it is valid only while this scenario lives and its map is unchanged. For the
// feature key "x", "run-feature:x" is tried first, then "run-feature".
const CommandScript* AgentScenario::scriptFor(const AgentCommand& command) const
{
    if (command.kind == AgentCommand::Kind::RunFeature) {
        auto it = commands.constFind(QStringLiteral("run-feature:") + command.featureKey);
        if (it != commands.constEnd())
            return &it.value();
    }
    auto it = commands.constFind(command.name());
    return it == commands.constEnd() ? nullptr : &it.value();
}

std::expected<AgentScenario, QString> AgentScenario::load(const QString& path)
{
    // No path means no script: the default scenario has the standard intervals, no steps, no crash
    // and no command scripts.
    if (path.isEmpty())
        return AgentScenario{};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("scenario file %1: %2").arg(path, f.errorString()));
    // Read or decoding problems are returned with the path in front, so the message shows which
    // file to mend.
    auto decoded = json::decodeBytes<AgentScenario>(f.readAll());
    if (!decoded)
        return std::unexpected(QStringLiteral("scenario file %1: %2").arg(path, decoded.error().description()));
    return *decoded;
}

} // namespace orvane
