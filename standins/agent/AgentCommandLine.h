#pragma once

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace orvane {

// One way the agent was started: the daemon (no arguments) or one of its one-shot subcommands.
struct AgentCommand {
    enum class Kind { Daemon, RunFeature, LinkSpendRequest, RevokeLinkWallet, ForgetLinkWallet };

    Kind kind = Kind::Daemon;
    QString featureKey;                    // run-feature
    QString runId;                         // link-spend-request
    std::optional<QString> expectedUserId; // link-spend-request (required), revoke/forget (optional)
    bool spendStatusOnly = false; // link-spend-request --mode status: Link's state of the spend, asked of nobody

    // The subcommand word, or "daemon".
    QString name() const;
};

// Parses the arguments after the program name; the error is a one-line message for standard error.
std::expected<AgentCommand, QString> parseAgentCommandLine(const QStringList& args);

QString agentUsage();

} // namespace orvane
