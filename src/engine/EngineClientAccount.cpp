// The account as a whole: the Link wallet, the deletion and the data export.
#include "engine/EngineClient.h"

#include "engine/AccountExport.h"
#include "engine/LinkWalletStatus.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/files/AtomicFile.h"
#include "foundation/log/Log.h"
#include "foundation/strict/Strict.h"
#include "foundation/text/UrlEncoding.h"
#include "session/ApiLogger.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QPointer>

namespace orvane {

namespace {

// Sends the account-level requests and hands each result to a completion. The wallet calls share
// one stored value per user, the id of the last connection attempt: connecting writes it and names
// the one before, disconnecting sends it along. Deletion takes two steps, a start that may return
// a job id and a status request that the caller repeats with that id. The export accepts a
// downloaded archive only after a check, then moves it to the chosen path.
const QString kLinkWalletStatusPath = QStringLiteral("/user/link_wallet/status");

// The error carries a fixed placeholder instead of the reply, so nothing the server sent can reach
// a log line or the caller through it.
RequestError redactedReply()
{
    return EngineAPIError::invalidResponse(QString::fromLatin1(kRedacted));
}

// A job id to poll, none when the server deleted the account at once, else a reply we cannot read.
RequestOutcome<std::optional<QString>> deletionResult(const QJsonObject& reply)
{
    // A missing key reads as an undefined value, which is not a string. An empty id is treated
    // like a missing one, since there would be nothing to poll with.
    const QJsonValue jobID = reply.value(QStringLiteral("job_id"));
    if (jobID.isString() && !jobID.toString().isEmpty())
        return std::optional<QString>(jobID.toString());
    // Success has two forms here: a job id, or an empty optional inside a successful outcome. A
    // reply of status "deleted" without a job id gives the second; any other status without one
    // becomes an error.
    if (reply.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("deleted")))
        return std::optional<QString>();
    return std::unexpected(redactedReply());
}

// The service's refusal of an attempt that names an earlier one it does not hold as the last.
const QString kStaleLinkWalletRequest = QStringLiteral("previous_request_id is not the last connection attempt.");

// The match is on the exact text. If the service words its refusal differently, the failure is
// handled as an ordinary one and the earlier id is put back.
bool isStaleLinkWalletRequest(const RequestError& error)
{
    const auto* api = std::get_if<EngineAPIError>(&error);
    return api && api->kind == EngineAPIError::Kind::validationError && api->message == kStaleLinkWalletRequest;
}

} // namespace

// The user id is appended to this prefix, so accounts that share these defaults keep separate
// attempt ids.
const QString EngineClient::kLinkWalletRequestIDPrefix = QStringLiteral("linkWalletRequestID:");

// The session is loaded again on every call, so the answer follows a sign-in or sign-out without
// any cache to reset.
std::optional<QString> EngineClient::sessionUserID() const
{
    const auto session = m_env.loadSession();
    return jwtSubject(session ? std::optional(session->accessToken) : std::nullopt);
}

std::shared_ptr<Defaults> EngineClient::defaults() const
{
    return m_env.defaults();
}

// An empty user id is refused as well as a missing one; otherwise the key would be the bare
// prefix, the same for every such session.
std::optional<QString> EngineClient::linkWalletRequestID() const
{
    const auto userID = sessionUserID();
    if (!userID || userID->isEmpty())
        return std::nullopt;
    return m_env.defaults()->stringValue(kLinkWalletRequestIDPrefix + *userID);
}

// Without a device id the query is left out altogether rather than sent empty.
void EngineClient::fetchLinkWalletStatus(const std::optional<QString>& deviceID,
                                         std::function<void(RequestOutcome<LinkWalletStatus>)> completion)
{
    const QString path = deviceID ? withQuery(kLinkWalletStatusPath, {{QStringLiteral("device_id"), *deviceID}})
                                  : kLinkWalletStatusPath;
    request<LinkWalletStatus>(QStringLiteral("GET"), path, std::nullopt, RequestTimeout::s10, true, {},
                              std::move(completion));
}

// Each call creates a new attempt id, stores it as the user's current one and sends it with the id
// it replaces. A failed attempt undoes the store, so the next one again names the attempt that
// came before.
void EngineClient::connectLinkWallet(JSONCompletion completion)
{
    const auto session = m_env.loadSession();
    const auto userID = jwtSubject(session ? std::optional(session->accessToken) : std::nullopt);
    if (!userID || userID->isEmpty()) {
        // Queued even though the failure is already known, so the completion runs from the event
        // loop and not before this function has returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [completion = std::move(completion)] {
                completion(std::unexpected(RequestError(AuthSessionError::changed)));
            },
            Qt::QueuedConnection);
        return;
    }
    const QString key = kLinkWalletRequestIDPrefix + *userID;
    const QString requestID = strict::newUuidString().toLower();
    const std::shared_ptr<Defaults> defaults = m_env.defaults();
    // Must be read before the new id is stored, or the attempt would name itself as its own
    // predecessor.
    const std::optional<QString> previous = defaults->stringValue(key);
    // Stored before it is sent: the agent's feature calls name this attempt while it runs.
    defaults->setString(key, requestID);

    QJsonObject body{{QStringLiteral("request_id"), requestID}};
    if (previous)
        body.insert(QStringLiteral("previous_request_id"), *previous);
    // The reply may arrive after the client is gone. The rollback needs only the captured
    // defaults, so it still works then; the restart needs the client, which is why that pointer is
    // guarded and checked.
    requestJSON(QStringLiteral("POST"), QStringLiteral("/api/v1/user/link_wallet/connect"), body, RequestTimeout::s10,
                true, {},
                [client = QPointer<EngineClient>(this), defaults, key, requestID, previous,
                 completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) mutable {
                    // Rolled back only while still ours: a newer attempt's id stays.
                    if (!outcome && defaults->stringValue(key) == requestID) {
                        // The service no longer knows the earlier attempt (its data started over): that id is
                        // dropped and a new attempt starts, which names none.
                        if (previous && isStaleLinkWalletRequest(outcome.error()) && client) {
                            // The key has to go before the restart, which reads it to find its
                            // predecessor. With no predecessor the restarted attempt cannot enter
                            // this branch again, so there is at most one restart. The completion
                            // moves along with it, hence the return.
                            defaults->remove(key);
                            client->connectLinkWallet(std::move(completion));
                            return;
                        }
                        // With A stored, a failed attempt B finds B under the key and puts A back.
                        // If C has started meanwhile, the key holds C and is left alone. Without
                        // an A the key is removed.
                        if (previous)
                            defaults->setString(key, *previous);
                        else
                            defaults->remove(key);
                    }
                    completion(std::move(outcome));
                });
}

// Both fields are optional, so the body may be an empty object. The stored attempt id is not
// removed here, and a later connection will name it as the previous one.
void EngineClient::disconnectLinkWallet(const std::optional<QString>& deviceID, JSONCompletion completion)
{
    QJsonObject body;
    if (deviceID)
        body.insert(QStringLiteral("device_id"), *deviceID);
    if (const auto requestID = linkWalletRequestID())
        body.insert(QStringLiteral("request_id"), *requestID);
    requestJSON(QStringLiteral("POST"), QStringLiteral("/api/v1/user/link_wallet/disconnect"), body,
                RequestTimeout::s10, true, {}, std::move(completion));
}

// A successful outcome means only that the reply was read. The caller must still look at the value
// inside, since false is an answer and not an error.
void EngineClient::confirmLinkWalletRevocation(const QString& deviceID,
                                               std::function<void(RequestOutcome<bool>)> completion)
{
    request<LinkWalletConfirmResponse>(
        QStringLiteral("POST"), QStringLiteral("/user/link_wallet/confirm_revocation"),
        QJsonObject{{QStringLiteral("device_id"), deviceID}}, RequestTimeout::s10, true, {},
        [completion = std::move(completion)](RequestOutcome<LinkWalletConfirmResponse> outcome) {
            if (outcome)
                completion(outcome->confirmed);
            else
                completion(std::unexpected(outcome.error()));
        });
}

// The caller must tell three results apart: an error, a job id to pass to fetchAccountDeletionJob,
// and a success without an id, which means there is nothing left to poll.
void EngineClient::deleteAccount(std::function<void(RequestOutcome<std::optional<QString>>)> completion)
{
    // Never resent: a second deletion request after a time-out could start a second job.
    requestJSON(QStringLiteral("POST"), QStringLiteral("/api/v1/account/delete"),
                QJsonObject{{QStringLiteral("confirm"), QStringLiteral("DELETE")}}, RequestTimeout::s150, false,
                {{QStringLiteral("Prefer"), QStringLiteral("respond-async")}},
                [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    if (!outcome) {
                        logRequestFailure(QStringLiteral("deleteAccount failed: "), outcome.error());
                        completion(std::unexpected(outcome.error()));
                        return;
                    }
                    completion(deletionResult(*outcome));
                });
}

// Makes one request and does not repeat it. The status text is handed on uninterpreted, so the
// caller decides which values end the polling.
void EngineClient::fetchAccountDeletionJob(const QString& jobID,
                                           std::function<void(RequestOutcome<QString>)> completion)
{
    requestJSON(QStringLiteral("GET"), QStringLiteral("/api/v1/account/delete/") + pathSegment(jobID), std::nullopt,
                RequestTimeout::s3, false, {},
                [completion = std::move(completion)](RequestOutcome<QJsonObject> outcome) {
                    if (!outcome) {
                        completion(std::unexpected(outcome.error()));
                        return;
                    }
                    const QJsonValue status = outcome->value(QStringLiteral("status"));
                    if (status.isString())
                        completion(status.toString());
                    else
                        completion(std::unexpected(redactedReply()));
                });
}

// The first callback judges and places the downloaded file, the second reports the outcome. Both
// capture by value because they can run after this function has returned.
void EngineClient::exportAccountData(const QString& destinationPath, DownloadCompletion completion)
{
    download(
        QStringLiteral("POST"), QStringLiteral("/api/v1/account/export"), RequestTimeout::s120,
        [destinationPath](const QString& filePath) -> std::expected<void, RequestError> {
            // Checked before anything moves: a refused archive leaves the destination as it was.
            if (!passesArchiveCheck(filePath))
                return std::unexpected(redactedReply());
            // A failed move is reported as a file error with its description, which keeps it
            // distinct from an archive that was refused.
            if (auto placed = moveFileIntoPlace(filePath, destinationPath); !placed)
                return std::unexpected(RequestError(FileHandlingError{placed.error().description()}));
            return {};
        },
        [completion = std::move(completion)](RequestOutcome<void> outcome) {
            // Logging comes first because the next statement moves the outcome away.
            if (!outcome)
                logRequestFailure(QStringLiteral("exportAccountData failed: "), outcome.error());
            completion(std::move(outcome));
        });
}

} // namespace orvane
