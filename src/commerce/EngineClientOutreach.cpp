// Marketplace outreach on the engine client: the list poll, the actions whose records are merged at once, and the
// optimistic dismissal that later polls cannot undo.
#include "engine/EngineClient.h"

#include "commerce/ShoppingAgentStatus.h"
#include "engine/ClientTask.h"
#include "foundation/strict/TextOrder.h"
#include "session/ApiLogger.h"

#include <QUrl>

#include <algorithm>

namespace orvane {

namespace {

using SessionLoader = std::function<std::optional<AuthSessionSnapshot>()>;

constexpr double kPriceCapMin = 1;
constexpr double kPriceCapMax = 1'000'000;

const QString kOutreachPath = QStringLiteral("/commerce/outreach");

// The record's id as one path segment, so a "/", "?" or ".." in it cannot reach another route.
QString recordPath(const OutreachRecord& record, QLatin1StringView action)
{
    return kOutreachPath + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(record.outreachId)) + u'/' + action;
}

auto sameID(const QString& id)
{
    return [id](const OutreachRecord& r) { return strict::textEqual(r.outreachId, id); };
}

// A completion that reads the session when the pipeline delivers the reply and hands it on, once, in a GUI-thread
// task of its own while the client exists: with the session-changed error in its place when the session read there
// is another one.
template <class T>
std::function<void(RequestOutcome<T>)> inDeliverySession(
    EngineClient& client, SessionLoader load, std::function<void(EngineClient&, const RequestOutcome<T>&)> handle)
{
    QPointer<EngineClient> self(&client);
    return [self, load = std::move(load), handle = std::move(handle)](RequestOutcome<T> outcome) {
        if (!self)
            return;
        auto delivered = load();
        deliverInSession<T>(std::move(outcome), std::move(delivered), load, [self, handle](RequestOutcome<T> checked) {
            if (self)
                handle(*self, checked);
        });
    };
}

// Start, contact and stop: a success is merged; a failure is logged and shown.
void finishOutreachAction(EngineClient& client, const RequestOutcome<OutreachRecord>& outcome,
                          const QString& failureLine)
{
    if (outcome) {
        client.applyOutreachRecord(*outcome);
        return;
    }
    // The user changed account: nothing failed, so nothing is said.
    if (isSessionChanged(outcome.error()))
        return;
    if (!isSessionEnd(outcome.error()))
        qCCritical(apiLogger).noquote() << failureLine.arg(description(outcome.error()));
    client.showOutreachActionError(outreachErrorMessage(outcome.error()));
}

void settleOutreachDismissal(EngineClient& client, const RequestOutcome<QJsonObject>& outcome, const QString& id)
{
    if (outcome) {
        client.outreachActions().acknowledge(id);
        return;
    }
    // The session changed under the close: the record stays hidden until the client's reset.
    if (std::holds_alternative<AuthSessionError>(outcome.error()))
        return;
    const std::optional<OutreachRecord> record = client.outreachActions().fail(id);
    if (!record)
        return;
    client.setPendingOutreach(record->inserted(client.pendingOutreach()));
    client.updateOutreachPolling();
    client.showOutreachActionError(EngineClient::kDismissFailed);
}

} // namespace

void EngineClient::refreshOutreach()
{
    if (!m_isConnected || !m_isAuthenticated)
        return;
    request<ShoppingAgentStatus>(
        QStringLiteral("GET"), QStringLiteral("/commerce/executor/status"), std::nullopt, RequestTimeout::s10, true, {},
        inDeliverySession<ShoppingAgentStatus>(*this, m_env.loadSession,
                                               [](EngineClient& c, const RequestOutcome<ShoppingAgentStatus>& outcome) {
                                                   if (outcome)
                                                       c.applyShoppingAgentStatus(*outcome);
                                               }));
    fetchOutreach();
}

void EngineClient::applyShoppingAgentStatus(const ShoppingAgentStatus& status)
{
    setContactSellerAvailable(status.contactSeller.value_or(false));
    setMarketplaceAvailable(status.marketplace.value_or(false));
}

void EngineClient::fetchOutreach()
{
    if (!m_isConnected || !m_isAuthenticated || outreachPollInFlight)
        return;
    outreachPollInFlight = true;
    const qint64 poll = m_outreachActions.startPoll();
    const qint64 edits = outreachEdits;
    // The list is judged against the session it was asked for.
    const std::optional<AuthSessionSnapshot> sent = m_env.loadSession();
    QPointer<EngineClient> self(this);
    request<OutreachListResponse>(
        QStringLiteral("GET"), kOutreachPath, std::nullopt, RequestTimeout::s10, true, {},
        [self, load = m_env.loadSession, sent, poll, edits](RequestOutcome<OutreachListResponse> outcome) {
            queueOnClient(self, [load, sent, poll, edits, outcome = std::move(outcome)](EngineClient& c) {
                // Dropped with the flag still set: the session reset clears it, so two list requests never overlap.
                if (!sameLocalSession(sent, load()))
                    return;
                c.outreachPollInFlight = false;
                // A record merged since the poll was sent is newer than this reply.
                if (outcome && c.outreachEdits == edits) {
                    if (auto shown = c.outreachActions().apply(outcome->outreach, poll))
                        c.setPendingOutreach(*shown);
                }
                c.updateOutreachPolling();
            });
        });
}

void EngineClient::startOutreach(const QString& query, const QString& platform, std::optional<double> priceCap,
                                 OutreachRecordCompletion completion)
{
    setOutreachActionError(std::nullopt);
    QJsonObject body{{QStringLiteral("query"), query}, {QStringLiteral("platform"), platform}};
    // Comparisons are false for NaN, so a cap that is not a number is left out too.
    if (priceCap && *priceCap >= kPriceCapMin && *priceCap <= kPriceCapMax)
        body.insert(QStringLiteral("price_cap"), *priceCap);
    request<OutreachRecord>(
        QStringLiteral("POST"), kOutreachPath, body, RequestTimeout::s10, false, {},
        inDeliverySession<OutreachRecord>(
            *this, m_env.loadSession,
            [completion = std::move(completion)](EngineClient& c, const RequestOutcome<OutreachRecord>& outcome) {
                finishOutreachAction(c, outcome, QStringLiteral("Outreach start error: %1"));
                if (completion)
                    completion(outcome);
            }));
}

void EngineClient::contactOutreachListing(const OutreachRecord& record, const QString& listingURL)
{
    setOutreachActionError(std::nullopt);
    request<OutreachRecord>(QStringLiteral("POST"), recordPath(record, QLatin1StringView("contact")),
                            QJsonObject{{QStringLiteral("listing_url"), listingURL}}, RequestTimeout::s10, false, {},
                            inDeliverySession<OutreachRecord>(
                                *this, m_env.loadSession,
                                [](EngineClient& c, const RequestOutcome<OutreachRecord>& outcome) {
                                    finishOutreachAction(c, outcome, QStringLiteral("Outreach contact error: %1"));
                                }));
}

void EngineClient::stopOutreach(const OutreachRecord& record)
{
    setOutreachActionError(std::nullopt);
    request<OutreachRecord>(QStringLiteral("POST"), recordPath(record, QLatin1StringView("stop")), std::nullopt,
                            RequestTimeout::s10, true, {},
                            inDeliverySession<OutreachRecord>(
                                *this, m_env.loadSession,
                                [](EngineClient& c, const RequestOutcome<OutreachRecord>& outcome) {
                                    finishOutreachAction(c, outcome, QStringLiteral("Outreach stop error: %1"));
                                }));
}

void EngineClient::dismissOutreach(const OutreachRecord& record)
{
    setOutreachActionError(std::nullopt);
    m_outreachActions.begin(record);
    QList<OutreachRecord> remaining = m_pendingOutreach;
    remaining.removeIf(sameID(record.outreachId));
    setPendingOutreach(remaining);
    updateOutreachPolling();
    // Only the client's existence is checked: the record belongs to this client's bookkeeping, which a session
    // change resets anyway.
    QPointer<EngineClient> self(this);
    requestJSON(QStringLiteral("POST"), recordPath(record, QLatin1StringView("close")), std::nullopt,
                RequestTimeout::s10, true, {}, [self, id = record.outreachId](RequestOutcome<QJsonObject> outcome) {
                    queueOnClient(self, [id, outcome = std::move(outcome)](EngineClient& c) {
                        settleOutreachDismissal(c, outcome, id);
                    });
                });
}

void EngineClient::retryOutreach(const OutreachRecord& record)
{
    if (!record.listingUrl.isEmpty()) {
        contactOutreachListing(record, record.listingUrl);
        return;
    }
    // The new search takes the old record's place only once it has started.
    QPointer<EngineClient> self(this);
    startOutreach(record.query, record.platform, record.priceCap,
                  [self, record](const RequestOutcome<OutreachRecord>& outcome) {
                      if (outcome && self)
                          self->dismissOutreach(record);
                  });
}

void EngineClient::loadOutreachSettings(std::function<void(std::optional<OutreachSettings>)> completion)
{
    request<OutreachSettings>(
        QStringLiteral("GET"), kOutreachPath + QStringLiteral("/settings"), std::nullopt, RequestTimeout::s10, true, {},
        inDeliverySession<OutreachSettings>(
            *this, m_env.loadSession,
            [completion = std::move(completion)](EngineClient&, const RequestOutcome<OutreachSettings>& outcome) {
                if (completion)
                    completion(outcome ? std::optional(*outcome) : std::nullopt);
            }));
}

void EngineClient::saveOutreachRegion(const QString& region,
                                      std::function<void(RequestOutcome<OutreachSettings>)> completion)
{
    request<OutreachSettings>(
        QStringLiteral("PUT"), kOutreachPath + QStringLiteral("/settings"),
        QJsonObject{{QStringLiteral("craigslist_region"), region}}, RequestTimeout::s10, true, {},
        inDeliverySession<OutreachSettings>(
            *this, m_env.loadSession,
            [completion = std::move(completion)](EngineClient&, const RequestOutcome<OutreachSettings>& outcome) {
                if (!outcome)
                    logRequestFailure(QStringLiteral("Outreach region save error: "), outcome.error());
                if (completion)
                    completion(outcome);
            }));
}

void EngineClient::applyOutreachRecord(const OutreachRecord& record)
{
    ++outreachEdits;
    QList<OutreachRecord> records = m_pendingOutreach;
    const auto listed = std::find_if(records.begin(), records.end(), sameID(record.outreachId));
    if (listed != records.end())
        *listed = record;
    else
        records = record.inserted(std::move(records));
    setPendingOutreach(records);
    updateOutreachPolling();
}

void EngineClient::updateOutreachPolling()
{
    const double now = m_clock->nowSeconds();
    const bool keepPolling = std::any_of(m_pendingOutreach.cbegin(), m_pendingOutreach.cend(),
                                         [now](const OutreachRecord& r) { return r.isActive() && r.isFresh(now); });
    if (!keepPolling) {
        outreachTimer.cancel();
        outreachTimer = TimerHandle();
        return;
    }
    if (outreachTimer.isActive())
        return;
    outreachTimer = m_scheduler->every(kOutreachPollInterval, this, [this] { fetchOutreach(); });
}

void EngineClient::showOutreachActionError(const QString& message)
{
    setOutreachActionError(message);
    m_scheduler
        ->after(kOutreachErrorShown, this,
                [this, message] {
                    if (m_outreachActionError == message)
                        setOutreachActionError(std::nullopt);
                })
        .detach();
}

} // namespace orvane
