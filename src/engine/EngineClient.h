#pragma once

#include "engine/LocalAgentState.h"
#include "session/RequestOutcome.h"
#include "session/RequestPipeline.h"

#include <QJsonObject>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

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

signals:
    void localAgentStateChanged();

private:
    // `makeRequest` with the session as the caller read it.
    std::optional<APIRequest> buildRequest(const QString& method, const QString& path,
                                           const std::optional<QJsonObject>& body, RequestTimeout timeout,
                                           const QMap<QString, QString>& headers,
                                           const std::optional<AuthSessionSnapshot>& session) const;

    QString m_baseURL;
    RequestPipelineSettings m_pipeline;
    LocalAgentState m_localAgentState = LocalAgentState::notAuthenticated();
};

} // namespace orvane
