#pragma once

#include "commerce/CommerceCards.h"
#include "commerce/PendingCardActions.h"
#include "engine/LocalAgentState.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "session/ReplyDecoding.h"
#include "session/RequestOutcome.h"
#include "session/RequestPipeline.h"

#include <QJsonObject>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

class Defaults;

// A request as built for the wire, kept whole so it can be sent again.
struct APIRequest {
    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body;
    std::chrono::milliseconds timeout{60000};
};

// The application's client of the cloud API. Every cloud call is one of its methods; each runs
// through the request pipeline and ends in exactly one completion on the GUI thread.
class EngineClient : public QObject {
    Q_OBJECT
public:
    explicit EngineClient(QString baseURL, QObject* parent = nullptr);
    ~EngineClient() override;

    // Every request path is appended to it as plain text.
    const QString& baseURL() const { return m_baseURL; }
    void setBaseURL(const QString& baseURL) { m_baseURL = baseURL; }

    const RequestPipelineSettings& pipelineSettings() const { return m_pipeline; }
    void setPipelineSettings(RequestPipelineSettings settings) { m_pipeline = std::move(settings); }

    using JSONCompletion = std::function<void(RequestOutcome<QJsonObject>)>;
    // `path` begins with "/" and may carry a query. `headers` can never replace the identity
    // headers, "Content-Type" or "Authorization".
    void requestJSON(const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                     RequestTimeout timeout, bool retryOnTimeout, const QMap<QString, QString>& headers,
                     JSONCompletion completion);

    // The typed twin of `requestJSON`: the reply body is decoded into T (a type with a JSON decoder; an optional
    // type takes a body of null; a map of strings takes an object of strings). A body that does not decode reaches
    // the completion as `invalidResponse("<redacted>")`.
    template <class T>
    void request(const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                 RequestTimeout timeout, bool retryOnTimeout, const QMap<QString, QString>& headers,
                 std::function<void(RequestOutcome<T>)> completion)
    {
        const auto session = loadSessionSnapshot();
        sendForReply(method, path, body, timeout, retryOnTimeout, headers, session,
                     [session, path, completion = std::move(completion)](ReplyResult result) {
                         decodeReply<T>(result, path, [&session, &completion](RequestOutcome<T> outcome) {
                             deliverOnMainQueue<T>(std::move(outcome), session, completion);
                         });
                     });
    }

    // Receives the reply into a temporary file that exists while `handleFile` runs. No body, no
    // extra headers, no resend after a time-out.
    using FileHandler = std::function<std::expected<void, FileHandlingError>(const QString& filePath)>;
    using DownloadCompletion = std::function<void(RequestOutcome<void>)>;
    void download(const QString& method, const QString& path, RequestTimeout timeout, FileHandler handleFile,
                  DownloadCompletion completion);

    // Absent when the base URL and the path do not form a URL.
    std::optional<APIRequest> makeRequest(const QString& method, const QString& path,
                                          const std::optional<QJsonObject>& body, RequestTimeout timeout,
                                          const QMap<QString, QString>& headers) const;

    // The path as it goes on the wire: "/api/v1" before the route families, others unchanged.
    static QString apiPath(const QString& path);

    // What the agent supervisor last reported about the local agent daemon (GUI thread).
    const LocalAgentState& localAgentState() const { return m_localAgentState; }
    void setLocalAgentState(const LocalAgentState& state);

    // Ask cards, restock cards and the ask-card actions. Changed only on the GUI thread.
    const QList<AskCard>& pendingAskCards() const { return m_pendingAskCards; }
    void setPendingAskCards(QList<AskCard> cards);
    const QList<RestockCard>& pendingRestockCards() const { return m_pendingRestockCards; }
    void setPendingRestockCards(QList<RestockCard> cards);
    PendingCardActions<AskCard>& askActions() { return m_askActions; }
    const PendingCardActions<AskCard>& askActions() const { return m_askActions; }
    // The message shown after a failed ask-card action.
    const std::optional<QString>& askActionError() const { return m_askActionError; }
    void setAskActionError(std::optional<QString> message);

    static const QString kDismissFailed;  // "Couldn't dismiss that — try again."
    static const QString kMarkDoneFailed; // "Couldn't mark that done — try again."

    // Both actions take the card off the list at once and post; the reply settles them in `finishAskAction`.
    void dismissCard(const AskCard& card, const QString& failureMessage);
    void postInteraction(const AskCard& card, const QJsonObject& body, const QString& failureMessage);
    // "Done" on an ask card.
    void markAskCardDone(const AskCard& card);
    // Settles an ask-card action on the GUI thread, unless the client is gone by then.
    static void finishAskAction(RequestOutcome<QJsonObject> outcome, QPointer<EngineClient> client, QString cardID,
                                QString failureMessage);

    // Whether new ask and rack cards are announced; absent or not a Bool reads as on.
    bool askNotificationsEnabled() const;
    static const QString kNotifiedAskIds;  // "notifiedAskIds"
    static const QString kNotifiedRackIds; // "notifiedRackIds"
    // The ids already announced under the current session; absent when nothing valid is stored for it.
    std::optional<QSet<QString>> loadNotifiedIDs(const QString& key) const;
    // Stores `ids`, or `replacement` once `ids` holds more than 300, for the current session (none: nothing).
    void saveNotifiedIDs(const QSet<QString>& ids, const QStringList& replacement, const QString& key);
    void clearNotifiedIDs();
    // Removes one account's record of delivered restock notifications.
    static void clearNotifiedRestock(const std::optional<QString>& userID, Defaults& defaults);

    void setScheduler(std::shared_ptr<Scheduler> scheduler) { m_scheduler = std::move(scheduler); }
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }

signals:
    void localAgentStateChanged();
    void changed();

private:
    // One call from its entry (refresh first when the token is about to expire) to the final outcome of the send
    // step: the body of a success reply or the failure, handed to `handleReply` on whichever thread found it.
    void sendForReply(const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                      RequestTimeout timeout, bool retryOnTimeout, const QMap<QString, QString>& headers,
                      const std::optional<AuthSessionSnapshot>& session,
                      std::function<void(ReplyResult)> handleReply);

    void beginAskAction(const AskCard& card);
    void sendAskAction(const AskCard& card, const QString& path, const std::optional<QJsonObject>& body,
                       const QString& failureMessage);
    void settleAskAction(const RequestOutcome<QJsonObject>& outcome, const QString& cardID,
                         const QString& failureMessage);

    // `makeRequest` with the session as the caller read it.
    std::optional<APIRequest> buildRequest(const QString& method, const QString& path,
                                           const std::optional<QJsonObject>& body, RequestTimeout timeout,
                                           const QMap<QString, QString>& headers,
                                           const std::optional<AuthSessionSnapshot>& session) const;

    QString m_baseURL;
    RequestPipelineSettings m_pipeline;
    LocalAgentState m_localAgentState = LocalAgentState::notAuthenticated();
    std::shared_ptr<Scheduler> m_scheduler = Scheduler::live();
    std::shared_ptr<Clock> m_clock = Clock::live();

    QList<AskCard> m_pendingAskCards;
    QList<RestockCard> m_pendingRestockCards;
    PendingCardActions<AskCard> m_askActions;
    std::optional<QString> m_askActionError;
};

} // namespace orvane
