/*
 * Queues analytics events in memory and sends them as JSON batches over HTTPS, and fetches the
 * survey list. Captures, exceptions and identifies meet in `enqueue`, which runs the hooks, stamps
 * the event with an id and time, and schedules one flush on the application's thread; `flushState`
 * empties the queue into one body for the transport. `setup` has to succeed first, since `enqueue`
 * drops events before that. The client's mutable state sits behind one mutex, which is released
 * before hooks or the transport run. The shared client can be replaced at run time, and the live
 * transport does its network work on the application's thread.
 */
#include "platform/Analytics.h"

#include "foundation/log/Log.h"
#include "foundation/queue/HandOff.h"
#include "platform/Replaceable.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

#include <mutex>

namespace orvane {

// Compares the stored type and tries no conversion: the text "12" is text here and not an integer,
// although QVariant could convert it.
bool isAnalyticsText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// `true` is not an integer here, because Bool has its own type id and falls to the default branch.
bool isAnalyticsInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isAnalyticsFloat(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

bool isAnalyticsBool(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool;
}

// A QStringList has a type id of its own and does not count as a list; it has to be wrapped in a
// QVariantList first.
bool isAnalyticsList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList;
}

bool isAnalyticsMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// Builds a one-entry exception list. The module key is left out when empty, so the service doesn't
// receive a blank module.
AnalyticsProperties exceptionEventProperties(const AnalyticsError& error, const AnalyticsProperties& properties)
{
    QVariantMap entry{
        {QStringLiteral("type"), error.type},
        {QStringLiteral("value"), error.message},
        {QStringLiteral("mechanism"), QVariantMap{{QStringLiteral("type"), QStringLiteral("generic")},
                                                  {QStringLiteral("handled"), true},
                                                  {QStringLiteral("synthetic"), false}}},
    };
    if (!error.module.isEmpty())
        entry.insert(QStringLiteral("module"), error.module);
    AnalyticsProperties result{
        {QStringLiteral("$exception_list"), QVariantList{entry}},
        {QStringLiteral("$exception_level"), QStringLiteral("error")},
    };
    // Inserting last lets the caller win on equal keys: a passed "$exception_level" of "warning"
    // replaces the "error" set above.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

// Each hook receives what the one before it returned, so their order matters. Empty functions are
// skipped, as calling one would throw std::bad_function_call.
AnalyticsEvent applyBeforeSend(const QList<AnalyticsBeforeSend>& hooks, AnalyticsEvent event)
{
    for (const auto& hook : hooks) {
        if (hook)
            event = hook(std::move(event));
    }
    return event;
}

// Checks the joined address, not the host alone: a host of "https:" with "/batch/" has the right
// scheme but no host name, and gives none.
std::optional<QUrl> analyticsServiceUrl(const QString& host, const QString& path)
{
    const QUrl url(host + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// ---- shared instance -------------------------------------------------------------------------

namespace {

// Made on first use and then kept, so restoring the live client after a replacement brings back
// the same object with its configuration and queue.
std::shared_ptr<AnalyticsClient> liveClient()
{
    static const std::shared_ptr<AnalyticsClient> client = std::make_shared<LiveAnalyticsClient>();
    return client;
}

Replaceable<AnalyticsClient>& installedClient()
{
    static Replaceable<AnalyticsClient> client(&liveClient);
    return client;
}

} // namespace

std::shared_ptr<AnalyticsClient> AnalyticsClient::shared()
{
    return installedClient().get();
}

std::shared_ptr<AnalyticsClient> AnalyticsClient::setShared(std::shared_ptr<AnalyticsClient> client)
{
    return installedClient().replace(std::move(client));
}

// ---- live transport --------------------------------------------------------------------------

namespace {

// Runs `fn` on the application's thread; false when there is no application to run it.
bool runOnMainThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // Queued even when the caller is already on the application's thread, so `fn` runs on a later
    // turn of the loop and not inside the caller.
    QMetaObject::invokeMethod(app, handedOff(std::move(fn)), Qt::QueuedConnection);
    return true;
}

// Created on the application's thread on first use and kept for the process.
QNetworkAccessManager* networkAccess()
{
    // The manager is a child of the application object and dies with it. QPointer turns null at
    // that point, so a later application object gets a new manager instead of a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

QNetworkRequest analyticsRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // A redirect could lead events to another host: none is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

class NetworkAnalyticsTransport final : public AnalyticsTransport {
public:
    void post(const QUrl& url, const QByteArray& jsonBody) override
    {
        // The URL and body are captured by value because the caller has returned by the time this
        // runs. Without an application the post is dropped silently.
        runOnMainThread([url, jsonBody] {
            QNetworkRequest request = analyticsRequest(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            request.setTransferTimeout(30'000);
            QNetworkReply* reply = networkAccess()->post(request, jsonBody);
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // An unfollowed redirect finishes without a network error, so a 302 is caught by
                // the status test alone. A transfer that got no HTTP response has status 0 and is
                // caught by the error test.
                if (reply->error() != QNetworkReply::NoError || status >= 300)
                    systemLog(QStringLiteral("[Analytics] send failed (status %1, %2)")
                                  .arg(status)
                                  .arg(static_cast<int>(reply->error())));
                reply->deleteLater();
            });
        });
    }

    void get(const QUrl& url, std::chrono::milliseconds timeout, AnalyticsSurveyReply done) override
    {
        // The callback is shared because either the queued request or the fallback below has to
        // call it; moving it into the lambda would leave nothing to call when scheduling fails.
        auto shared = std::make_shared<AnalyticsSurveyReply>(std::move(done));
        const bool scheduled = runOnMainThread([url, timeout, shared] {
            QNetworkRequest request = analyticsRequest(url);
            request.setTransferTimeout(static_cast<int>(timeout.count()));
            QNetworkReply* reply = networkAccess()->get(request);
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, shared] {
                const QByteArray body = reply->readAll();
                reply->deleteLater();
                // The body alone decides: a 404 with a text body is passed on, while a 200 with an
                // empty body is reported as none.
                if (*shared)
                    (*shared)(body.isEmpty() ? std::nullopt : std::optional<QByteArray>(body));
            });
        });
        // With no application the callback runs right here, on the caller's thread and before
        // `get` returns; otherwise it runs later on the application's thread.
        if (!scheduled && *shared)
            (*shared)(std::nullopt);
    }
};

} // namespace

std::shared_ptr<AnalyticsTransport> AnalyticsTransport::live()
{
    static const std::shared_ptr<AnalyticsTransport> transport = std::make_shared<NetworkAnalyticsTransport>();
    return transport;
}

// ---- live client -----------------------------------------------------------------------------

struct LiveAnalyticsClient::State {
    // Set in the constructor and not changed afterwards, so it is read without the mutex.
    std::shared_ptr<AnalyticsTransport> transport;
    // Guards the fields below. It is not recursive: code holding it must not call `capture`,
    // `isConfigured` or another method that locks.
    mutable std::mutex mutex;
    bool configured = false;
    AnalyticsConfiguration configuration;
    // Can be none although `configured` is true; events are then still queued, and discarded at
    // the next flush.
    std::optional<QUrl> batchUrl;
    // Made anew for each client state and not stored, so it doesn't survive a restart.
    QString anonymousId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Empty means that no user is named and events go out under `anonymousId`.
    QString identifiedId;
    QList<QueuedEvent> queue;
    // True from the moment a flush is requested until `flushState` takes the queue.
    bool flushScheduled = false;
};

LiveAnalyticsClient::LiveAnalyticsClient(std::shared_ptr<AnalyticsTransport> transport)
    : m_state(std::make_shared<State>())
{
    m_state->transport = std::move(transport);
}

LiveAnalyticsClient::~LiveAnalyticsClient() = default;

QString LiveAnalyticsClient::name() const
{
    return QStringLiteral("analytics client");
}

bool LiveAnalyticsClient::setup(const AnalyticsConfiguration& configuration)
{
    bool lifecycle = false;
    {
        std::lock_guard lock(m_state->mutex);
        // A repeated call reports success but ignores its argument, even if the key or host
        // differ.
        if (m_state->configured)
            return true;
        // Leaves the client unconfigured, so a later call with a key can still succeed.
        if (configuration.projectKey.isEmpty())
            return false;
        m_state->configuration = configuration;
        m_state->batchUrl = analyticsServiceUrl(configuration.host, QStringLiteral("/batch/"));
        if (!m_state->batchUrl)
            systemLog(QStringLiteral("[Analytics] host is not an https address; events stay on this machine"));
        m_state->configured = true;
        lifecycle = configuration.captureApplicationLifecycleEvents;
    }
    // Done after the lock is released, because `capture` takes the same mutex and would deadlock
    // inside the block above.
    if (lifecycle)
        capture(QStringLiteral("Application Opened"), {});
    return true;
}

bool LiveAnalyticsClient::isConfigured() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->configured;
}

void LiveAnalyticsClient::capture(const QString& event, const AnalyticsProperties& properties)
{
    enqueue(AnalyticsEvent{event, properties});
}

void LiveAnalyticsClient::captureException(const AnalyticsError& error, const AnalyticsProperties& properties)
{
    enqueue(AnalyticsEvent{QString::fromLatin1(kAnalyticsExceptionEvent), exceptionEventProperties(error, properties)});
}

void LiveAnalyticsClient::identify(const QString& distinctId, const AnalyticsProperties& personProperties)
{
    if (distinctId.isEmpty())
        return;
    QString anonymousId;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->configured)
            return;
        // Set before the event is queued, so "$identify" itself goes out under the new id and
        // names the earlier anonymous id in its properties, which ties the two together.
        m_state->identifiedId = distinctId;
        anonymousId = m_state->anonymousId;
    }
    enqueue(AnalyticsEvent{QStringLiteral("$identify"),
                           {{QStringLiteral("$set"), personProperties},
                            {QStringLiteral("$anon_distinct_id"), anonymousId}}});
}

void LiveAnalyticsClient::reset()
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->configured)
        return;
    // Events already queued keep the id they were captured under.
    m_state->identifiedId.clear();
    // A new id, not the earlier one, keeps events after sign-out apart from those the previous
    // user sent anonymously.
    m_state->anonymousId = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void LiveAnalyticsClient::fetchSurveys(const QString& host, const QString& projectKey, AnalyticsSurveyReply done)
{
    std::optional<QUrl> url = analyticsServiceUrl(host, QStringLiteral("/api/surveys/"));
    if (!url || projectKey.isEmpty()) {
        if (done)
            done(std::nullopt);
        return;
    }
    QUrlQuery query;
    // QUrlQuery leaves a plus sign as it is, which servers may read as a space; encoding first
    // turns "a+b" into "a%2Bb".
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(projectKey)));
    url->setQuery(query);
    m_state->transport->get(*url, std::chrono::seconds(5), std::move(done));
}

void LiveAnalyticsClient::enqueue(AnalyticsEvent event)
{
    QList<AnalyticsBeforeSend> hooks;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->configured)
            return;
        // The hooks are copied so that they can run without the lock; a hook that calls back into
        // the client would otherwise deadlock.
        hooks = m_state->configuration.beforeSend;
    }
    event = applyBeforeSend(hooks, std::move(event));

    bool schedule = false;
    {
        std::lock_guard lock(m_state->mutex);
        const bool identified = !m_state->identifiedId.isEmpty();
        // Added after the hooks, so they cannot undo it. With `identifiedOnly`, an event before
        // `identify` gets the false flag and one after it gets none; with `never` both get it.
        if (m_state->configuration.personProfiles == AnalyticsPersonProfiles::never
            || (m_state->configuration.personProfiles == AnalyticsPersonProfiles::identifiedOnly && !identified))
            event.properties.insert(QStringLiteral("$process_person_profile"), false);
        // The id, time and uuid are fixed now and not at the flush, so a `reset` or `identify` in
        // between doesn't change events already queued.
        m_state->queue.append(QueuedEvent{std::move(event), identified ? m_state->identifiedId : m_state->anonymousId,
                                          QDateTime::currentDateTimeUtc(),
                                          QUuid::createUuid().toString(QUuid::WithoutBraces)});
        // Of five captures in a row the first schedules the flush and the other four just join the
        // queue.
        if (!m_state->flushScheduled) {
            m_state->flushScheduled = true;
            schedule = true;
        }
    }
    if (schedule) {
        // A weak pointer lets the client be destroyed while a flush is pending; the task then
        // finds nothing and its events are dropped.
        std::weak_ptr<State> weak = m_state;
        // Events captured in one turn of the main loop leave in one batch.
        const bool scheduled = runOnMainThread([weak] {
            if (auto state = weak.lock())
                flushState(*state);
        });
        // No loop will run the task, so the queue goes to the transport at once on this thread.
        if (!scheduled)
            flush();
    }
}

void LiveAnalyticsClient::flush()
{
    flushState(*m_state);
}

void LiveAnalyticsClient::flushState(State& state)
{
    QList<QueuedEvent> events;
    std::optional<QUrl> url;
    QString key;
    {
        std::lock_guard lock(state.mutex);
        // Taking the queue and clearing the flag under one lock means that an event arriving just
        // afterwards schedules its own flush and isn't stranded. The events leave the queue for
        // good: a failed post doesn't put them back.
        events.swap(state.queue);
        state.flushScheduled = false;
        url = state.batchUrl;
        key = state.configuration.projectKey;
    }
    if (events.isEmpty() || !url)
        return;
    state.transport->post(*url, batchBody(key, events));
}

QByteArray LiveAnalyticsClient::batchBody(const QString& projectKey, const QList<QueuedEvent>& events)
{
    QJsonArray batch;
    for (const QueuedEvent& queued : events) {
        QJsonObject properties = QJsonObject::fromVariantMap(queued.event.properties);
        // Replaces a "distinct_id" the caller may have put among the properties, so both places in
        // the event agree.
        properties.insert(QStringLiteral("distinct_id"), queued.distinctId);
        batch.append(QJsonObject{
            {QStringLiteral("event"), queued.event.name},
            {QStringLiteral("properties"), properties},
            {QStringLiteral("distinct_id"), queued.distinctId},
            {QStringLiteral("timestamp"), queued.timestamp.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("uuid"), queued.uuid},
        });
    }
    const QJsonObject body{{QStringLiteral("api_key"), projectKey}, {QStringLiteral("batch"), batch}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace orvane
