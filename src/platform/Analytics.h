#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// Event properties as the analytics service takes them: text, integers, floating-point numbers,
// Booleans, lists (QVariantList) and nested maps (QVariantMap).
using AnalyticsProperties = QVariantMap;

// The kinds of property value the filters tell apart (QVariant keeps integers, doubles and
// Booleans distinct).
bool isAnalyticsText(const QVariant& value);
bool isAnalyticsInteger(const QVariant& value);
bool isAnalyticsFloat(const QVariant& value);
bool isAnalyticsBool(const QVariant& value);
bool isAnalyticsList(const QVariant& value);
bool isAnalyticsMap(const QVariant& value);

// One event on its way out, as the before-send hooks see it.
struct AnalyticsEvent {
    QString name;
    AnalyticsProperties properties;
};

// May rewrite an outgoing event; never drops one.
using AnalyticsBeforeSend = std::function<AnalyticsEvent(AnalyticsEvent)>;

enum class AnalyticsPersonProfiles { always, identifiedOnly, never };

struct AnalyticsConfiguration {
    QString projectKey;
    QString host; // "https://…", no trailing path
    bool captureApplicationLifecycleEvents = false;
    AnalyticsPersonProfiles personProfiles = AnalyticsPersonProfiles::identifiedOnly;
    bool captureExceptions = false;
    QList<AnalyticsBeforeSend> beforeSend;
};

// An error handed to the exception capture: its type name (and module) and its message.
struct AnalyticsError {
    QString type;
    QString module;
    QString message;
};

// The name of the exception event and the "$exception" properties the client builds for an error;
// `properties` are laid over them.
inline constexpr const char* kAnalyticsExceptionEvent = "$exception";
AnalyticsProperties exceptionEventProperties(const AnalyticsError& error, const AnalyticsProperties& properties);

// Runs `hooks` over `event` in order.
AnalyticsEvent applyBeforeSend(const QList<AnalyticsBeforeSend>& hooks, AnalyticsEvent event);

// The body of a survey-list reply, or none when no body arrived.
using AnalyticsSurveyReply = std::function<void(std::optional<QByteArray> body)>;

// The product-analytics client. One shared instance per process; every call is safe from any
// thread. Until `setup` succeeds every capture and identify is dropped.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;

    // The client's name for log lines.
    virtual QString name() const = 0;

    // Sets the client up once; true when it is configured afterwards (a project key was given).
    // A second call changes nothing.
    virtual bool setup(const AnalyticsConfiguration& configuration) = 0;
    virtual bool isConfigured() const = 0;

    // Sends an event with its properties (after the before-send hooks).
    virtual void capture(const QString& event, const AnalyticsProperties& properties) = 0;
    // Sends a "$exception" event for `error` with `properties` (after the before-send hooks).
    virtual void captureException(const AnalyticsError& error, const AnalyticsProperties& properties) = 0;
    // Names the user: later events carry `distinctId`; `personProperties` go to the user's profile.
    virtual void identify(const QString& distinctId, const AnalyticsProperties& personProperties) = 0;
    // Forgets the named user: later events carry a fresh anonymous id (sign-out).
    virtual void reset() = 0;

    // Reads the service's survey list: GET `host` + "/api/surveys/" with the query item "token" set
    // to `projectKey`, no headers of our own, a 5-second timeout. `done` gets whatever body arrives
    // (the status is not examined), or none when none did or the address is unusable.
    virtual void fetchSurveys(const QString& host, const QString& projectKey, AnalyticsSurveyReply done) = 0;

    // The process-wide client: the live one unless replaced.
    static std::shared_ptr<AnalyticsClient> shared();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<AnalyticsClient> setShared(std::shared_ptr<AnalyticsClient> client);
};

// Where the live client's requests go. The live transport uses the process's network access on the
// main thread; tests record or redirect.
class AnalyticsTransport {
public:
    virtual ~AnalyticsTransport() = default;
    // Posts a JSON body; the outcome is only logged.
    virtual void post(const QUrl& url, const QByteArray& jsonBody) = 0;
    // Gets `url`; `done` gets the body (any status) or none when the transfer failed without one.
    virtual void get(const QUrl& url, std::chrono::milliseconds timeout, AnalyticsSurveyReply done) = 0;

    static std::shared_ptr<AnalyticsTransport> live();
};

// The address `host` + `path` when `host` is an https URL with a host name; none otherwise, so
// nothing ever goes out in the clear or to a malformed address.
std::optional<QUrl> analyticsServiceUrl(const QString& host, const QString& path);

// The live client: events leave over HTTPS, in batches, to the configured host only
// (POST <host>/batch/ with the project key); without a project key or an https host nothing is sent.
class LiveAnalyticsClient final : public AnalyticsClient {
public:
    explicit LiveAnalyticsClient(std::shared_ptr<AnalyticsTransport> transport = AnalyticsTransport::live());
    ~LiveAnalyticsClient() override;

    QString name() const override;
    bool setup(const AnalyticsConfiguration& configuration) override;
    bool isConfigured() const override;
    void capture(const QString& event, const AnalyticsProperties& properties) override;
    void captureException(const AnalyticsError& error, const AnalyticsProperties& properties) override;
    void identify(const QString& distinctId, const AnalyticsProperties& personProperties) override;
    void reset() override;
    void fetchSurveys(const QString& host, const QString& projectKey, AnalyticsSurveyReply done) override;

    // Sends what is queued now (normally done on the main thread's next turn).
    void flush();

    // The batch body: {"api_key": key, "batch": [events]}; each event carries "event",
    // "properties" (with "distinct_id"), "distinct_id", "timestamp" and "uuid".
    struct QueuedEvent {
        AnalyticsEvent event;
        QString distinctId;
        QDateTime timestamp;
        QString uuid;
    };
    static QByteArray batchBody(const QString& projectKey, const QList<QueuedEvent>& events);

private:
    struct State;
    static void flushState(State& state);
    void enqueue(AnalyticsEvent event);
    std::shared_ptr<State> m_state;
};

} // namespace orvane
