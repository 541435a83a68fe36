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
    // `link-spend-request --mode status`: prints the spend's state as Link holds it.
    int spendStatus(const QString& spendPath) const;
    struct EngineAnswer {
        int status = 0; // 0 when no reply came
        QJsonObject body;
    };
    // One request to the engine with the session's token: a GET, or a POST of `body`.
    EngineAnswer askEngine(const QByteArray& method, const QString& path, const QJsonObject& body) const;
    // Reads the answer to a question Link put to its user until there is one: "approved", "refused", or "expired"
    // when nobody answered in time (or it can no longer be read).
    QString awaitLinkAnswer(const QString& path, qint64 expiresIn) const;
    // Keeps Link's grant for this device in the keyring; false when it could not be kept.
    bool keepLinkGrant(const QString& deviceID, const QString& userID) const;
    int linkWalletCommand();
    bool userMatches(QString* problem) const;

    AgentCommand m_command;
    AgentEnvironment m_env;
    std::optional<CommandScript> m_script;
    UserLookup m_currentUserId;
    OutputScriptRunner* m_runner = nullptr;
};

} // namespace orvane
