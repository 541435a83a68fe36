/*
 * Carries out one subcommand, either by replaying a script or by doing the work against the engine
 * and the system keyring. The real commands run as straight-line code that returns an exit status;
 * where they must wait, they spin a nested event loop, so timers and other slots can run in the
 * middle of them. Questions to the user follow one pattern: post the request, print the page as a
 * JSON line, then poll the same resource until an answer or a deadline. Results go to standard
 * output as JSON lines, and problems go to standard error or the log.
 */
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
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace orvane {

namespace {

// How long one request to the engine may take, and how often the answer of a waiting question is read.
constexpr int kRequestTimeoutMs = 10000;
constexpr int kAnswerPollMs = 1000;
// Beyond the time Link gives its user, how long the run keeps asking while the engine cannot be reached.
constexpr qint64 kUnreachableGraceSeconds = 30;

QString linkGrantAccount(const QString& userID)
{
    return QStringLiteral("link_wallet:") + userID;
}

// Waits in a nested event loop instead of sleeping, so signals and slots are still delivered
// during the pause.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// The script is copied, so the caller's pointer need not outlive the constructor. A null pointer
// means that the real command runs.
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

// Has to be called from inside the running event loop, because QCoreApplication::exit does nothing
// before exec() has started. A real command blocks here until its status is known, while a script
// with pauses returns early and exits from its callback.
void OneShotCommand::start()
{
    if (m_script) {
        runScript();
        return;
    }
    // Stays 2 for a kind that has no one-shot work, such as Daemon.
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
    // Set before the first step, so that a SIGTERM arriving while the output is still playing is
    // ignored too.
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

// Without an expected id it passes at once and reads no session, even when nobody is signed in.
// `problem` is written only when the result is false.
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
    // Only this feature has work to do; any other key goes straight to the "completed" line with
    // an empty summary and status 0.
    if (key == QLatin1String(kLinkWalletConnectFeature)) {
        // Read once, before the question is put: the grant is later filed under this account even
        // if the session file changes during the wait.
        const std::optional<QString> user = m_currentUserId();
        if (!user) {
            printJsonLine(QJsonObject{{QStringLiteral("feature_key"), key},
                                      {QStringLiteral("status"), QStringLiteral("failed")},
                                      {QStringLiteral("error"), QStringLiteral("not_signed_in")}});
            return 1;
        }
        // One id ties the steps together: it is posted to open the verification, polled for the
        // answer, stored in the grant and printed in the summary.
        const QString device = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Link makes the page and the phrase; the user enters the phrase there and approves or refuses.
        const EngineAnswer asked = askEngine("POST", QStringLiteral("/api/v1/user/link_wallet/devices"),
                                             QJsonObject{{QStringLiteral("device_id"), device}});
        const QString page = asked.body.value(QStringLiteral("url")).toString();
        const QString phrase = asked.body.value(QStringLiteral("phrase")).toString();
        if (asked.status != 200 || page.isEmpty() || phrase.isEmpty()) {
            AgentLog(m_env).warning(
                QStringLiteral("run-feature: Link did not start the verification (HTTP %1)").arg(asked.status));
            printJsonLine(QJsonObject{{QStringLiteral("feature_key"), key},
                                      {QStringLiteral("status"), QStringLiteral("failed")},
                                      {QStringLiteral("error"), QStringLiteral("link_unavailable")}});
            return 1;
        }
        // Printed before the wait begins, because the user needs the page and the phrase to give
        // the answer that the wait is for.
        printJsonLine(QJsonObject{
            {QStringLiteral("event"), QStringLiteral("link_wallet_verification")},
            {QStringLiteral("url"), page},
            {QStringLiteral("phrase"), phrase},
        });
        const QString answer = awaitLinkAnswer(QStringLiteral("/api/v1/user/link_wallet/devices/")
                                                   + QString::fromLatin1(QUrl::toPercentEncoding(device)),
                                               asked.body.value(QStringLiteral("expires_in")).toInteger());
        // The grant is stored only after an approval, so "approved" inside this branch means that
        // the keyring write failed. Other answers become the error code: "refused" gives
        // "link_refused" and "expired" gives "link_expired".
        if (answer != QLatin1String("approved") || !keepLinkGrant(device, *user)) {
            printJsonLine(QJsonObject{{QStringLiteral("feature_key"), key},
                                      {QStringLiteral("status"), QStringLiteral("failed")},
                                      {QStringLiteral("error"), answer == QLatin1String("approved")
                                                                    ? QStringLiteral("link_grant_not_kept")
                                                                    : QStringLiteral("link_") + answer}});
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
    // Checked before anything is sent, so a spend is never requested or read for an account other
    // than the expected one.
    if (!userMatches(&problem)) {
        writeStderr(("orvane-agent: link-spend-request: " + problem + "\n").toUtf8());
        printJsonLine(QJsonObject{
            {QStringLiteral("event"), QStringLiteral("link_spend_request_failed")},
            {QStringLiteral("failure"), QStringLiteral("account_mismatch")},
        });
        return 1;
    }
    // Encoding keeps the run id a single path segment: "a/b" becomes "a%2Fb" and can't reach into
    // another path.
    const QString spendPath = QStringLiteral("/api/v1/commerce/runs/")
                              + QString::fromLatin1(QUrl::toPercentEncoding(m_command.runId))
                              + QStringLiteral("/link-spend");
    const auto failed = [](const QString& failure) {
        printJsonLine(QJsonObject{
            {QStringLiteral("event"), QStringLiteral("link_spend_request_failed")},
            {QStringLiteral("failure"), failure},
        });
        return 1;
    };
    if (m_command.spendStatusOnly)
        return spendStatus(spendPath);
    // Link asks its user on the spend's page; the run waits for the answer.
    const EngineAnswer asked = askEngine("POST", spendPath, {});
    // The first reply may already hold the final answer; only "waiting" leads to the approval line
    // and the poll.
    QString answer = asked.body.value(QStringLiteral("status")).toString();
    if (asked.status != 200 || answer.isEmpty()) {
        AgentLog(m_env).warning(
            QStringLiteral("link-spend-request: Link did not take the spend (HTTP %1)").arg(asked.status));
        return failed(QStringLiteral("spend_request_failed"));
    }
    if (answer == QLatin1String("waiting")) {
        const QString page = asked.body.value(QStringLiteral("url")).toString();
        printJsonLine(QJsonObject{
            {QStringLiteral("event"), QStringLiteral("link_spend_request_approval")},
            {QStringLiteral("url"), page},
        });
        answer = awaitLinkAnswer(spendPath, asked.body.value(QStringLiteral("expires_in")).toInteger());
    }
    if (answer == QLatin1String("refused"))
        return failed(QStringLiteral("spend_request_denied"));
    // Whatever is neither "refused" nor "approved" counts as expired, so an unknown state is never
    // reported as a placed order.
    if (answer != QLatin1String("approved"))
        return failed(QStringLiteral("spend_request_expired"));
    printJsonLine(QJsonObject{
        {QStringLiteral("event"), QStringLiteral("link_spend_request_result")},
        {QStringLiteral("state"), QStringLiteral("order_placed")},
        {QStringLiteral("settled"), true},
        {QStringLiteral("blockers"), QJsonArray{}},
    });
    return 0;
}

int OneShotCommand::spendStatus(const QString& spendPath) const
{
    // Read once, asking the user nothing: Link's own word on the spend, "not_found" when it holds no request for it.
    const EngineAnswer read = askEngine("GET", spendPath, {});
    QString state = read.body.value(QStringLiteral("status")).toString();
    // A 404 is an answer here, not a failure: it replaces any status in the body, prints
    // "not_found" and returns 0. Other codes besides 200 fail, including 0 for no reply.
    if (read.status == 404)
        state = QStringLiteral("not_found");
    if (state.isEmpty() || (read.status != 200 && read.status != 404)) {
        AgentLog(m_env).warning(QStringLiteral("link-spend-request: Link gave no state (HTTP %1)").arg(read.status));
        printJsonLine(QJsonObject{
            {QStringLiteral("event"), QStringLiteral("link_spend_request_failed")},
            {QStringLiteral("failure"), QStringLiteral("spend_request_failed")},
        });
        return 1;
    }
    printJsonLine(QJsonObject{
        {QStringLiteral("event"), QStringLiteral("link_spend_request_status")},
        {QStringLiteral("state"), state},
    });
    return 0;
}

QString OneShotCommand::awaitLinkAnswer(const QString& path, qint64 expiresIn) const
{
    // With expires_in 600 the deadline is 630 seconds away; a missing or negative value counts as
    // 0 and leaves the 30 seconds of grace.
    const qint64 giveUpAt = QDateTime::currentSecsSinceEpoch() + std::max<qint64>(expiresIn, 0)
                            + kUnreachableGraceSeconds;
    for (;;) {
        const EngineAnswer read = askEngine("GET", path, {});
        if (read.status == 200) {
            const QString answer = read.body.value(QStringLiteral("status")).toString();
            // Any status except "waiting" ends the poll and is handed back as it stands, so the
            // callers decide what an unfamiliar one means.
            if (answer != QLatin1String("waiting"))
                return answer;
        } else if (read.status != 0 && read.status < 500) {
            // The session ended or Link forgot the question: nobody can answer it now.
            AgentLog(m_env).warning(QStringLiteral("the Link question is gone (HTTP %1)").arg(read.status));
            return QStringLiteral("expired");
        }
        // Reached while the user has not answered, and also after status 0 or 500 and above, which
        // are retried as passing trouble. Since the test follows the read, the question is read at
        // least once even with no time left.
        if (QDateTime::currentSecsSinceEpoch() >= giveUpAt)
            return QStringLiteral("expired");
        pause(kAnswerPollMs);
    }
}

bool OneShotCommand::keepLinkGrant(const QString& deviceID, const QString& userID) const
{
    // A whole new object replaces what was stored, so a "revocation_state" from an earlier revoke
    // doesn't carry over. The refresh_token is made here from the 16 bytes of a fresh UUID, 24
    // base64url characters with padding.
    const QJsonObject grant{
        {QStringLiteral("device_id"), deviceID},
        {QStringLiteral("refresh_token"),
         QString::fromLatin1(QUuid::createUuid().toRfc4122().toBase64(QByteArray::Base64UrlEncoding))},
        {QStringLiteral("granted_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
    };
    const QByteArray data = QJsonDocument(grant).toJson(QJsonDocument::Compact);
    const QString account = linkGrantAccount(userID);
    // The read comes first because store is told whether an item already exists. If the read fails
    // nothing is written, and its error is passed on as the result.
    auto existing = HostKeychain::read(m_env.keyringService, account);
    auto stored = existing ? HostKeychain::store(data, m_env.keyringService, account, existing->has_value())
                           : std::expected<void, MandateError>(std::unexpected(existing.error()));
    if (!stored) {
        AgentLog(m_env).warning(QStringLiteral("run-feature: the Link grant was not kept in the keyring"));
        return false;
    }
    return true;
}

// Blocks the caller until the reply ends. Status 0 covers both a request that was not sent and one
// that got no reply, so awaitLinkAnswer keeps retrying in either case. A body that is not a JSON
// object comes back empty, which callers see as missing fields.
OneShotCommand::EngineAnswer OneShotCommand::askEngine(const QByteArray& method, const QString& path,
                                                       const QJsonObject& body) const
{
    // Loaded anew for each request, so a long wait picks up a token that was refreshed in the
    // meantime.
    const std::optional<AuthSessionSnapshot> session = loadSessionSnapshot(AuthSessionStore(m_env.tokenFile));
    const QUrl url(m_env.cloudServerUrl + path);
    if (!session || m_env.cloudServerUrl.isEmpty() || !url.isValid()) {
        AgentLog(m_env).warning(QStringLiteral("no session or server to ask"));
        return {};
    }
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + session->accessToken.toUtf8());
    request.setTransferTimeout(kRequestTimeoutMs);
    // Any method other than "GET" is sent as a POST, and `body` is ignored for a GET.
    QNetworkReply* reply = method == "GET" ? network.get(request)
                                           : network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // No status attribute when no reply came (refused, dropped, timed out).
    EngineAnswer answer;
    // Everything needed is copied out before returning, because the reply belongs to the local
    // `network` and goes away with it.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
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
    // With no expected id and nobody signed in there is no account to look up, so the command
    // changes nothing and still reports done.
    if (user) {
        const QString account = linkGrantAccount(*user);
        auto grant = HostKeychain::read(m_env.keyringService, account);
        // Without a keyring on this computer no grant can have been kept here: nothing to revoke or forget.
        const bool noKeyring = !grant && grant.error().kind == MandateError::Kind::keychain
                               && (grant.error().status == statusCode(KeychainStatus::notAvailable)
                                   || grant.error().status == statusCode(KeychainStatus::noSuchKeychain));
        // A keyring that exists but can't be read is an error, because a grant may be in it;
        // reporting success would hide that.
        if (!grant && !noKeyring) {
            writeStderr(("orvane-agent: " + name + ": the keyring could not be read\n").toUtf8());
            return 1;
        }
        // Starts out as success, so a missing keyring, or a revoke with no grant stored, ends as
        // done without a write.
        std::expected<void, MandateError> done;
        if (!noKeyring && m_command.kind == AgentCommand::Kind::ForgetLinkWallet) {
            done = HostKeychain::deleteItem(m_env.keyringService, account);
        } else if (!noKeyring && grant->has_value()) {
            // The noKeyring test above must come first, since `grant` holds an error in that case
            // and can't be dereferenced. The other fields of the grant are kept; stored bytes that
            // are not a JSON object end up as the revocation mark alone.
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
