#pragma once

#include "AgentEnvironment.h"
#include "AgentScenario.h"

#include <QByteArray>
#include <QJsonObject>

namespace orvane {

// The record the supervisor reads after an exit: "pid", "ts", "exc_type", "agent_version",
// "frames" (file:function:line), with the plan's overrides laid over it.
QJsonObject crashRecord(const CrashPlan& plan, qint64 pid, double nowSeconds);

// The traceback an uncaught exception prints, in the interpreter's usual shape.
QByteArray crashTraceback(const CrashPlan& plan);

// Writes the record (when the plan keeps one) and the traceback, then ends the process as planned.
[[noreturn]] void crashAsPlanned(const AgentEnvironment& env, const CrashPlan& plan);

} // namespace orvane
