// The agent's one-shot Link wallet commands: started off the GUI thread, bounded in time, their
// standard error kept in a rotating log.
#include "account/SettingsAccountActions.h"

#include "agent/AgentDaemonScanner.h"
#include "agent/PipeLogPump.h"
#include "agent/RotatingLogWriter.h"
#include "foundation/queue/HandOff.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <csignal>

namespace orvane {

// Returns timedOut even when the child ends during the grace period, so a command that had to be
// stopped never counts as a success. The longest wait is timeout plus grace: with 30 s and 5 s,
// the kill signal goes out after about 35 s.
SettingsAccountActions::ExitWait SettingsAccountActions::waitForExit(ChildProcess& child,
                                                                     std::chrono::milliseconds timeout,
                                                                     std::chrono::milliseconds grace)
{
    if (child.waitForExit(timeout))
        return ExitWait::exited;
    child.terminate();
    if (!child.waitForExit(grace))
        child.sendSignal(SIGKILL);
    return ExitWait::timedOut;
}

// Blocks its caller for up to the command's timeout, the grace period and the log drain together,
// which is why startLinkWalletCommand runs it on a pool thread. Every obstacle before the launch
// gives false, the same answer as a failed command.
bool SettingsAccountActions::runLinkWalletCommand(const QString& word, const std::optional<QString>& userID,
                                                  const Deps& deps)
{
    if (userID) {
        // Checked again at the moment of launch, because the session may have changed while the
        // command waited for a thread. Without a user id there is nothing to compare and the
        // command runs unbound.
        const std::optional<QString> signedIn = deps.signedInAccount();
        if (!signedIn || *signedIn != *userID)
            return false;
    }
    const std::optional<QString> executable = AgentDaemonScanner::firstExecutable(deps.agentExecutableCandidates());
    if (!executable)
        return false;

    QStringList arguments{word};
    if (userID)
        arguments << QStringLiteral("--expected-user-id") << *userID;
    auto child = ChildProcess::create(*executable, arguments);
    QProcessEnvironment environment = deps.processEnvironment();
    overlayEnvironment(environment, deps.agentEnvironment());
    child->setEnvironment(environment);
    child->setStandardOutput(ChildProcess::Stream::null());

    auto writer = std::make_shared<RotatingLogWriter>(deps.commandLogPath(), kCommandLogMaxBytes, kCommandLogKeep,
                                                      false);
    const auto pipe = makePipe();
    if (!pipe) {
        // The log writer is already open at this point, so this early return has to close it too.
        writer->close();
        return false;
    }
    PipeLogPump pump(*pipe, writer);
    child->setStandardError(ChildProcess::Stream::descriptor(pump.writeFd()));

    const bool launched = child->start().has_value();
    // The short circuit matters: a child that did not start is not waited for, and its termination
    // status is not read below either.
    const bool exited = launched
                        && waitForExit(*child, deps.commandLimits.timeout, deps.commandLimits.terminationGrace)
                               == ExitWait::exited;

    // The child's copy of the write end went with it; ours goes now, so the pump sees the end.
    pump.close();
    // The wait has its own limit, so a descendant of the child that still holds the write end
    // cannot block this thread for good. The writer is closed only afterwards, to let the last
    // output reach the log.
    pump.waitDone(std::chrono::steady_clock::now() + deps.commandLimits.pumpDrain);
    writer->close();

    return exited && child->terminationReason() == TerminationReason::exit && child->terminationStatus() == 0;
}

void SettingsAccountActions::startLinkWalletCommand(const QString& word, const std::optional<QString>& userID,
                                                    Completion completion, const Deps& deps)
{
    QThreadPool::globalInstance()->start(handedOff([word, userID, deps, completion = std::move(completion)]() mutable {
        const bool succeeded = runLinkWalletCommand(word, userID, deps);
        // The result goes back through the application object's event queue, so the completion
        // runs on the GUI thread and not on the pool thread. Every kind of failure arrives there
        // as linkRevocationFailed.
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  handedOff([succeeded, completion = std::move(completion)] {
                                      if (succeeded)
                                          completion(std::nullopt, false);
                                      else
                                          completion(FlowError(DeleteError::linkRevocationFailed), true);
                                  }),
                                  Qt::QueuedConnection);
    }));
}

} // namespace orvane
