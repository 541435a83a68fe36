/*
 * Turns the agent's arguments into an AgentCommand, or into an error text that names the offending
 * argument. The first word picks a parser, and that parser gets the remaining arguments. The
 * subcommands with "--name value" options share readOptions(), which enforces the common rules, so
 * their own parsers check just what is required and which values are allowed. Nothing is printed
 * or run here.
 */
#include "AgentCommandLine.h"

#include <QMap>

namespace orvane {

namespace {

using Parsed = std::expected<AgentCommand, QString>;

// Reads "--name value" pairs; every option at most once, every value non-empty.
std::expected<QMap<QString, QString>, QString> readOptions(const QString& command, const QStringList& args,
                                                           const QStringList& allowed)
{
    // Stays empty when there are no arguments, which is not an error at this level; callers check
    // for required options themselves.
    QMap<QString, QString> out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& name = args.at(i);
        // The whole argument is compared, so "--mode=status" is refused here: the value has to be
        // a separate argument.
        if (!allowed.contains(name))
            return std::unexpected(QStringLiteral("%1: unexpected argument \"%2\"").arg(command, name));
        if (out.contains(name))
            return std::unexpected(QStringLiteral("%1: %2 given twice").arg(command, name));
        // A following option is not taken as a value, so "--run-id --mode status" reports that
        // --run-id needs a value instead of using "--mode" as the id. A value may still start with
        // a single dash.
        if (i + 1 >= args.size() || args.at(i + 1).isEmpty() || args.at(i + 1).startsWith(QLatin1String("--")))
            return std::unexpected(QStringLiteral("%1: %2 needs a value").arg(command, name));
        out.insert(name, args.at(i + 1));
        // Skips the value just stored; the loop's own increment then moves to the next name. For
        // "--run-id a --mode status" the names are read at 0 and 2.
        ++i;
    }
    return out;
}

// Does not use readOptions(): the order is fixed, key first and then the contract, which is
// written with "=" in one argument.
Parsed parseRunFeature(const QStringList& rest)
{
    if (rest.size() != 2)
        return std::unexpected(QStringLiteral("run-feature: expected <feature key> --contract=2"));
    const QString& key = rest.at(0);
    // A leading dash means an option stands where the key belongs, as when the two arguments are
    // swapped.
    if (key.isEmpty() || key.startsWith(QLatin1Char('-')))
        return std::unexpected(QStringLiteral("run-feature: missing feature key"));
    const QString& contract = rest.at(1);
    if (!contract.startsWith(QLatin1String("--contract=")))
        return std::unexpected(QStringLiteral("run-feature: unexpected argument \"%1\"").arg(contract));
    // The error quotes just the value: sizeof counts the terminating zero, so 12 - 1 skips the 11
    // characters of "--contract=", and "--contract=3" is reported as "3".
    if (contract != QLatin1String("--contract=2"))
        return std::unexpected(QStringLiteral("run-feature: unsupported contract \"%1\" (this agent speaks 2)")
                                   .arg(contract.mid(int(sizeof("--contract=")) - 1)));
    AgentCommand c;
    c.kind = AgentCommand::Kind::RunFeature;
    c.featureKey = key;
    return c;
}

Parsed parseLinkSpend(const QStringList& rest)
{
    const QString cmd = QStringLiteral("link-spend-request");
    auto opts = readOptions(
        cmd, rest, {QStringLiteral("--run-id"), QStringLiteral("--expected-user-id"), QStringLiteral("--mode")});
    if (!opts)
        return std::unexpected(opts.error());
    // Checking for presence is enough, because readOptions() has already refused empty values.
    for (const char* required : {"--run-id", "--expected-user-id"}) {
        if (!opts->contains(QLatin1String(required)))
            return std::unexpected(QStringLiteral("%1: missing %2").arg(cmd, QLatin1String(required)));
    }
    // Without --mode the command makes a request, so spendStatusOnly stays false.
    const QString mode = opts->value(QStringLiteral("--mode"), QStringLiteral("request"));
    if (mode != QLatin1String("request") && mode != QLatin1String("status"))
        return std::unexpected(QStringLiteral("%1: unknown mode \"%2\"").arg(cmd, mode));
    AgentCommand c;
    c.kind = AgentCommand::Kind::LinkSpendRequest;
    c.runId = opts->value(QStringLiteral("--run-id"));
    c.expectedUserId = opts->value(QStringLiteral("--expected-user-id"));
    c.spendStatusOnly = mode == QLatin1String("status");
    return c;
}

Parsed parseWalletCommand(AgentCommand::Kind kind, const QString& cmd, const QStringList& rest)
{
    auto opts = readOptions(cmd, rest, {QStringLiteral("--expected-user-id")});
    if (!opts)
        return std::unexpected(opts.error());
    AgentCommand c;
    c.kind = kind;
    // Left unset when the option is absent, so the caller can tell "no user given" from a given
    // id.
    if (opts->contains(QStringLiteral("--expected-user-id")))
        c.expectedUserId = opts->value(QStringLiteral("--expected-user-id"));
    return c;
}

} // namespace

// These words must match the ones parseAgentCommandLine() accepts; AgentScenario::scriptFor() also
// uses them as keys, so renaming one affects existing scenario files.
QString AgentCommand::name() const
{
    switch (kind) {
    case Kind::Daemon:
        return QStringLiteral("daemon");
    case Kind::RunFeature:
        return QStringLiteral("run-feature");
    case Kind::LinkSpendRequest:
        return QStringLiteral("link-spend-request");
    case Kind::RevokeLinkWallet:
        return QStringLiteral("revoke-link-wallet");
    case Kind::ForgetLinkWallet:
        return QStringLiteral("forget-link-wallet");
    }
    return {};
}

std::expected<AgentCommand, QString> parseAgentCommandLine(const QStringList& args)
{
    // A default AgentCommand has the kind Daemon. The word "daemon" itself is not accepted as an
    // argument and ends as an unknown command.
    if (args.isEmpty())
        return AgentCommand{};
    const QString& word = args.first();
    const QStringList rest = args.mid(1);
    if (word == QLatin1String("run-feature"))
        return parseRunFeature(rest);
    if (word == QLatin1String("link-spend-request"))
        return parseLinkSpend(rest);
    if (word == QLatin1String("revoke-link-wallet"))
        return parseWalletCommand(AgentCommand::Kind::RevokeLinkWallet, word, rest);
    if (word == QLatin1String("forget-link-wallet"))
        return parseWalletCommand(AgentCommand::Kind::ForgetLinkWallet, word, rest);
    return std::unexpected(QStringLiteral("unknown command \"%1\"").arg(word));
}

QString agentUsage()
{
    return QStringLiteral(
        "usage: orvane-agent                      run the daemon\n"
        "       orvane-agent run-feature <feature key> --contract=2\n"
        "       orvane-agent link-spend-request --run-id <id> --expected-user-id <user> [--mode request|status]\n"
        "       orvane-agent revoke-link-wallet [--expected-user-id <user>]\n"
        "       orvane-agent forget-link-wallet [--expected-user-id <user>]\n");
}

} // namespace orvane
