#include "OneShotCommand.h"

#include "AgentLog.h"
#include "AgentSession.h"
#include "ProcessOutput.h"
#include "TerminationWatcher.h"

#include "authorization/HostKeychain.h"
#include "platform/core/KeychainStatus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace orvane {

namespace {

QString linkPage(const QString& path)
{
    return QStringLiteral("https://app.%1/%2").arg(QLatin1String(kLinkWebHost), path);
}

constexpr int kApprovalTimeoutMs = 10000;
// How long the user takes to open the Link page and enter the phrase, and how long Link waits for them.
constexpr int kUserEntersPhraseMs = 2000;
constexpr int kLinkApprovalTimeoutMs = 60000;

QString linkGrantAccount(const QString& userID)
{
    return QStringLiteral("link_wallet:") + userID;
}

// Three words the user types on the Link page.
QString verificationPhrase()
{
    static const char* const kWords[] = {"amber",  "birch",  "cobalt",  "dune",  "ember", "fjord",
                                         "harbor", "indigo", "juniper", "lumen", "maple", "nectar"};
    constexpr int n = int(std::size(kWords));
    auto* rng = QRandomGenerator::global();
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(kWords[rng->bounded(n)]), QLatin1String(kWords[rng->bounded(n)]),
             QLatin1String(kWords[rng->bounded(n)]));
}

} // namespace

OneShotCommand::OneShotCommand(AgentCommand command, AgentEnvironment env, const CommandScript* script,
                               UserLookup currentUserId, QObject* parent)
    : QObject(parent)
    , m_command(std::move(command))
    , m_env(std::move(env))
    , m_currentUserId(std::move(currentUserId))
{
    if (script)
        m_script = *script;
}

void OneShotCommand::start()
{
    if (m_script) {
        runScript();
        return;
    }
    int status = 2;
    switch (m_command.kind) {
    case AgentCommand::Kind::RunFeature:
        status = runFeature();
        break;
    case AgentCommand::Kind::LinkSpendRequest:
        status = linkSpendRequest();
        break;
    case AgentCommand::Kind::RevokeLinkWallet:
    case AgentCommand::Kind::ForgetLinkWallet:
        status = linkWalletCommand();
        break;
    case AgentCommand::Kind::Daemon:
        break;
    }
    QCoreApplication::exit(status);
}

void OneShotCommand::runScript()
{
    if (m_script->ignoreSigterm)
        TerminationWatcher::ignoreTermination();
    m_runner = new OutputScriptRunner(m_script->steps, this);
    m_runner->start([this] {
        if (m_script->hang)
            return; // until a signal ends the process
        if (m_script->signal)
            endBySignal(*m_script->signal);
        QCoreApplication::exit(m_script->exitCode);
    });
}

bool OneShotCommand::userMatches(QString* problem) const
{
    if (!m_command.expectedUserId)
        return true;
    const std::optional<QString> current = m_currentUserId();
    if (!current) {
        *problem = QStringLiteral("nobody is signed in");
        return false;
    }
    if (*current != *m_command.expectedUserId) {
        *problem = QStringLiteral("the signed-in account is not the expected one");
        return false;
    }
    return true;
}

int OneShotCommand::runFeature()
{
    const QString& key = m_command.featureKey;
    AgentLog(m_env).info(QStringLiteral("run-feature %1").arg(key));
    QJsonObject summary;
    if (key == QLatin1String(kLinkWalletConnectFeature)) {
        const std::optional<QString> user = m_currentUserId();
        if (!user) {
            printJsonLine(QJsonObject{{QStringLiteral("feature_key"), key},
                                      {QStringLiteral("status"), QStringLiteral("failed")},
                                      {QStringLiteral("error"), QStringLiteral("not_signed_in")}});
            return 1;
        }
        const QString device = QUuid::createUuid().toString(QUuid::WithoutBraces);
        printJsonLine(QJsonObject{
            {QStringLiteral("event"), QStringLiteral("link_wallet_verification")},
            {QStringLiteral("url"), linkPage(QStringLiteral("device/verify"))},
            {QStringLiteral("phrase"), verificationPhrase()},
        });
        if (!connectLinkDevice(device, *user)) {
            printJsonLine(QJsonObject{{QStringLiteral("feature_key"), key},
                                      {QStringLiteral("status"), QStringLiteral("failed")},
                                      {QStringLiteral("error"), QStringLiteral("link_not_approved")}});
            return 1;
        }
        summary.insert(QStringLiteral("device_id"), device);
    }
    printJsonLine(QJsonObject{
        {QStringLiteral("feature_key"), key},
        {QStringLiteral("status"), QStringLiteral("completed")},
        {QStringLiteral("summary"), summary},
    });
    return 0;
}

int OneShotCommand::linkSpendRequest()
{
    AgentLog(m_env).info(QStringLiteral("link-spend-request for run %1").arg(m_command.runId));
    QString problem;
    if (!userMatches(&problem)) {
        writeStderr(("orvane-agent: link-spend-request: " + problem + "\n").toUtf8());
        printJsonLine(QJsonObject{
            {QStringLiteral("event"), QStringLiteral("link_spend_request_failed")},
            {QStringLiteral("failure"), QStringLiteral("account_mismatch")},
        });
        return 1;
    }
    const QString runPath = QString::fromLatin1(QUrl::toPercentEncoding(m_command.runId));
    printJsonLine(QJsonObject{
        {QStringLiteral("event"), QStringLiteral("link_spend_request_approval")},
        {QStringLiteral("url"), linkPage(QStringLiteral("spend/") + runPath)},
    });
    // The user approves at once; the engine learns of it as the cloud would from Link.
    if (!approveSpend(runPath)) {
        printJsonLine(QJsonObject{
            {QStringLiteral("event"), QStringLiteral("link_spend_request_failed")},
            {QStringLiteral("failure"), QStringLiteral("spend_approval_failed")},
        });
        return 1;
    }
    printJsonLine(QJsonObject{
        {QStringLiteral("event"), QStringLiteral("link_spend_request_result")},
        {QStringLiteral("state"), QStringLiteral("order_placed")},
        {QStringLiteral("settled"), true},
        {QStringLiteral("blockers"), QJsonArray{}},
    });
    return 0;
}

bool OneShotCommand::connectLinkDevice(const QString& deviceID, const QString& userID) const
{
    QEventLoop pause;
    QTimer::singleShot(kUserEntersPhraseMs, &pause, &QEventLoop::quit);
    pause.exec();
    // The engine answers for Link: approved, refused, or no answer when the user walks away.
    const int status = postToEngine(QStringLiteral("/api/v1/user/link_wallet/devices/approve"),
                                    QJsonObject{{QStringLiteral("device_id"), deviceID}}, kLinkApprovalTimeoutMs);
    if (status != 200) {
        AgentLog(m_env).warning(QStringLiteral("run-feature: Link did not approve the device (HTTP %1)").arg(status));
        return false;
    }
    const QJsonObject grant{
        {QStringLiteral("device_id"), deviceID},
        {QStringLiteral("refresh_token"),
         QString::fromLatin1(QUuid::createUuid().toRfc4122().toBase64(QByteArray::Base64UrlEncoding))},
        {QStringLiteral("granted_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
    };
    const QByteArray data = QJsonDocument(grant).toJson(QJsonDocument::Compact);
    const QString account = linkGrantAccount(userID);
    auto existing = HostKeychain::read(m_env.keyringService, account);
    auto stored = existing ? HostKeychain::store(data, m_env.keyringService, account, existing->has_value())
                           : std::expected<void, MandateError>(std::unexpected(existing.error()));
    if (!stored) {
        AgentLog(m_env).warning(QStringLiteral("run-feature: the Link grant was not kept in the keyring"));
        return false;
    }
    return true;
}

int OneShotCommand::postToEngine(const QString& path, const QJsonObject& body, int timeoutMs) const
{
    const std::optional<AuthSessionSnapshot> session = loadSessionSnapshot(AuthSessionStore(m_env.tokenFile));
    const QUrl url(m_env.cloudServerUrl + path);
    if (!session || m_env.cloudServerUrl.isEmpty() || !url.isValid()) {
        AgentLog(m_env).warning(QStringLiteral("no session or server to ask"));
        return 0;
    }
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + session->accessToken.toUtf8());
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // No status attribute when no reply came (refused, dropped, timed out).
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

bool OneShotCommand::approveSpend(const QString& runPath) const
{
    const int status = postToEngine(QStringLiteral("/api/v1/commerce/runs/") + runPath
                                        + QStringLiteral("/link-spend/approve"),
                                    QJsonObject{}, kApprovalTimeoutMs);
    if (status != 200)
        AgentLog(m_env).warning(QStringLiteral("link-spend-request: approval refused (HTTP %1)").arg(status));
    return status == 200;
}

int OneShotCommand::linkWalletCommand()
{
    const QString name = m_command.name();
    QString problem;
    if (!userMatches(&problem)) {
        writeStderr(("orvane-agent: " + name + ": " + problem + "\n").toUtf8());
        return 1;
    }
    // Revoking ends the grant with Link and marks it so; forgetting removes it from the keyring.
    const std::optional<QString> user = m_command.expectedUserId ? m_command.expectedUserId : m_currentUserId();
    if (user) {
        const QString account = linkGrantAccount(*user);
        auto grant = HostKeychain::read(m_env.keyringService, account);
        // Without a keyring on this computer no grant can have been kept here: nothing to revoke or forget.
        const bool noKeyring = !grant && grant.error().kind == MandateError::Kind::keychain
                               && (grant.error().status == statusCode(KeychainStatus::notAvailable)
                                   || grant.error().status == statusCode(KeychainStatus::noSuchKeychain));
        if (!grant && !noKeyring) {
            writeStderr(("orvane-agent: " + name + ": the keyring could not be read\n").toUtf8());
            return 1;
        }
        std::expected<void, MandateError> done;
        if (!noKeyring && m_command.kind == AgentCommand::Kind::ForgetLinkWallet) {
            done = HostKeychain::deleteItem(m_env.keyringService, account);
        } else if (!noKeyring && grant->has_value()) {
            QJsonObject revoked = QJsonDocument::fromJson(**grant).object();
            revoked.insert(QStringLiteral("revocation_state"), QStringLiteral("revoked"));
            done = HostKeychain::store(QJsonDocument(revoked).toJson(QJsonDocument::Compact), m_env.keyringService,
                                       account, true);
        }
        if (!done) {
            writeStderr(("orvane-agent: " + name + ": the Link grant could not be changed\n").toUtf8());
            return 1;
        }
    }
    AgentLog(m_env).info(name + QStringLiteral(" done"));
    writeStderr(("orvane-agent: " + name + ": done\n").toUtf8());
    return 0;
}

} // namespace orvane
