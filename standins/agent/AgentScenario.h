#pragma once

#include "AgentCommandLine.h"

#include "foundation/json/Json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <expected>
#include <optional>

namespace orvane {

// Tests script the agent through a JSON file named by this variable. It is the stand-in's own:
// the application never sets it.
inline constexpr const char* kScenarioVariable = "ORVANE_STANDIN_AGENT_SCENARIO";

// One piece of output, or a pause. The bytes are ready to write as they stand.
struct OutputStep {
    enum class Stream { Stdout, Stderr };
    Stream stream = Stream::Stdout;
    QByteArray bytes;
    double sleepSeconds = 0; // a pause when bytes is empty

    static json::Decoded<OutputStep> decode(const QJsonValue& value);
};

// What a one-shot subcommand does instead of its usual work (its arguments are still checked).
struct CommandScript {
    QList<OutputStep> steps;
    int exitCode = 0;
    std::optional<int> signal; // ends by this signal after the steps, in place of exitCode
    bool hang = false;         // after the steps, wait until a signal ends the process
    bool ignoreSigterm = false;

    static json::Decoded<CommandScript> decode(const QJsonValue& value);
};

// A scripted end of the daemon, by exit code or signal, with or without a crash record.
struct CrashPlan {
    double afterSeconds = 0;
    int exitCode = 1;
    std::optional<int> signal;
    QString excType = QStringLiteral("RuntimeError");
    QString message = QStringLiteral("scripted crash");
    bool writeRecord = true;
    QJsonObject recordOverrides; // keys laid over the record as written (to make it stale, foreign, …)

    static json::Decoded<CrashPlan> decode(const QJsonValue& value);
};

struct DaemonScript {
    double heartbeatIntervalSeconds = 30;
    double sessionCheckIntervalSeconds = 60;
    std::optional<double> stopHeartbeatAfterSeconds;
    bool ignoreSigterm = false;
    QList<OutputStep> steps; // printed once the daemon is up
    std::optional<CrashPlan> crash;

    static json::Decoded<DaemonScript> decode(const QJsonValue& value);
};

struct AgentScenario {
    DaemonScript daemon;
    // Keyed by subcommand word; "run-feature:<feature key>" wins over "run-feature".
    QMap<QString, CommandScript> commands;

    const CommandScript* scriptFor(const AgentCommand& command) const;

    static json::Decoded<AgentScenario> decode(const QJsonValue& value);
    // The scenario named by kScenarioVariable, an empty one when it is unset; errors name the file.
    static std::expected<AgentScenario, QString> load(const QString& path);
};

} // namespace orvane
