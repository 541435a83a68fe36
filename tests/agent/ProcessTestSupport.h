#pragma once

#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvane::testing {

// The helper child: prints "ready" once set up, then waits for a signal ("ignore-term" first
// ignores SIGTERM). Started at `program` (a copy or link of the helper may stand in for the agent).
struct ReadyChild {
    std::shared_ptr<ChildProcess> process;
    qint32 pid() const { return process->pid(); }
    ~ReadyChild();
};

QString testChildProgram();
// Starts the helper and returns once it has printed "ready" (or fails the test).
std::unique_ptr<ReadyChild> startReadyChild(bool ignoreTerm, const QString& program = testChildProgram());
// Copies the helper to `path` (mode 0755).
bool installTestChild(const QString& path);

} // namespace orvane::testing
