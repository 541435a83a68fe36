#pragma once

#include "AgentCommandLine.h"
#include "AgentEnvironment.h"
#include "AgentScenario.h"

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <optional>

namespace orvane {

class OutputScriptRunner;

// The Link wallet's web host; verification and approval pages are on it.
inline constexpr const char* kLinkWebHost = "link.com";
inline constexpr const char* kLinkWalletConnectFeature = "commerce_link_wallet_connect_v1";

// Runs one subcommand to its end and leaves the exit status with QCoreApplication::exit.
// `currentUserId` reads the signed-in account from the session file (none when signed out).
class OneShotCommand : public QObject {
    Q_OBJECT
public:
    using UserLookup = std::function<std::optional<QString>()>;

    OneShotCommand(AgentCommand command, AgentEnvironment env, const CommandScript* script, UserLookup currentUserId,
                   QObject* parent = nullptr);
    void start();

private:
    void runScript();
    int runFeature();
    int linkSpendRequest();
    // Tells the engine that the user approved the run's spend; false when the call failed.
    bool approveSpend(const QString& runPath) const;
    // Waits for the user's approval of this device in Link, then keeps the grant in the keyring; false when Link
    // refused or the grant could not be kept.
    bool connectLinkDevice(const QString& deviceID, const QString& userID) const;
    // POSTs a JSON body to the engine with the session's token; the HTTP status, 0 when no reply came.
    int postToEngine(const QString& path, const QJsonObject& body, int timeoutMs) const;
    int linkWalletCommand();
    bool userMatches(QString* problem) const;

    AgentCommand m_command;
    AgentEnvironment m_env;
    std::optional<CommandScript> m_script;
    UserLookup m_currentUserId;
    OutputScriptRunner* m_runner = nullptr;
};

} // namespace orvane
