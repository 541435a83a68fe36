#include "AgentCommandLine.h"
#include "AgentDaemon.h"
#include "AgentEnvironment.h"
#include "AgentScenario.h"
#include "AgentSession.h"
#include "OneShotCommand.h"
#include "ProcessOutput.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <csignal>

using namespace orvane;

// Stand-in for the outside agent daemon: the launch, heartbeat, exit, crash-record and
// subcommand contracts the application relies on, scriptable for tests.
int main(int argc, char* argv[])
{
    // A reader that went away must not kill the agent mid-write; writes just fail.
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);

    auto command = parseAgentCommandLine(app.arguments().mid(1));
    if (!command) {
        writeStderr(("orvane-agent: " + command.error() + "\n" + agentUsage()).toUtf8());
        return 2;
    }

    const QProcessEnvironment processEnv = QProcessEnvironment::systemEnvironment();
    const AgentEnvironment env = AgentEnvironment::from(processEnv);
    auto scenario = AgentScenario::load(processEnv.value(QLatin1String(kScenarioVariable)));
    if (!scenario) {
        writeStderr(("orvane-agent: " + scenario.error() + "\n").toUtf8());
        return 2;
    }

    if (command->kind == AgentCommand::Kind::Daemon) {
        AgentDaemon daemon(env, scenario->daemon);
        if (!daemon.start())
            return 1;
        return app.exec();
    }

    OneShotCommand oneShot(*command, env, scenario->scriptFor(*command), [&env] { return signedInUserId(env); });
    QMetaObject::invokeMethod(&oneShot, &OneShotCommand::start, Qt::QueuedConnection);
    return app.exec();
}
