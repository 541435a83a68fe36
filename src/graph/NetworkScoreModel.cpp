/*
 * Keeps the network score of the signed-in account and publishes it, with its loading, failed and
 * unsupported flags, through changed(). Each fetch is stamped with the account generation and a
 * new serial; its reply is queued back to the model, where apply() drops it unless both stamps are
 * still current. A sign-in notification is queued the same way and, when the user differs, raises
 * the generation, clears the state and fetches again. refresh() reuses a recent result, while
 * loadIfNeeded() looks only at whether a score is held.
 */
#include "graph/NetworkScoreModel.h"

#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <variant>

namespace orvane {

NetworkScoreModel::NetworkScoreModel(Request request, std::shared_ptr<Clock> clock, SessionReader readSession,
                                     NotificationBus& notifications, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_clock(std::move(clock))
    , m_readSession(std::move(readSession))
{
    // Must be read here, or the first notification for the same user would look like a change and
    // reset the state.
    m_lastAccount = signedInUser();
    // The model is the observer's context, so the observer goes with it; a task queued on the model is
    // dropped with it too.
    notifications.observe(QString::fromLatin1(kAuthStateChangedNotification), this, [this](const QVariantMap&) {
        QMetaObject::invokeMethod(this, &NetworkScoreModel::handleAuthStateChanged, Qt::QueuedConnection);
    });
}

NetworkScoreModel::~NetworkScoreModel() = default;

NetworkScoreModel& NetworkScoreModel::shared()
{
    // The application object is the parent and deletes the model, so it must exist before the
    // first call, and the reference must not be used after it is gone.
    static NetworkScoreModel* const model = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        return new NetworkScoreModel(
            requestThrough(EngineClient::shared()), Clock::live(), [] { return loadSessionSnapshot(); },
            NotificationBus::defaultBus(), QCoreApplication::instance());
    }();
    return *model;
}

NetworkScoreModel::Request NetworkScoreModel::requestThrough(EngineClient& client)
{
    return [&client](Completion completion) {
        client.request<NetworkScoreResponse>(QStringLiteral("GET"), QStringLiteral("/relationships/network_score"),
                                             std::nullopt, RequestTimeout::s30, true, {}, std::move(completion));
    };
}

std::optional<QString> NetworkScoreModel::signedInUser() const
{
    const auto session = m_readSession();
    // Accounts are told apart by the token's subject, so a new access token for the same user is
    // not a change.
    return jwtSubject(session ? std::optional<QString>(session->accessToken) : std::nullopt);
}

void NetworkScoreModel::handleAuthStateChanged()
{
    const std::optional<QString> user = signedInUser();
    if (user == m_lastAccount)
        return;
    m_lastAccount = user;
    // Makes replies still under way for the previous user stale: one sent in generation 0 is
    // ignored by apply() once this is 1.
    ++m_accountGeneration;
    setScore(std::nullopt);
    setFailed(false);
    setUnsupported(false);
    // A stale reply returns from apply() before it clears the flag, so it has to be cleared here.
    setLoading(false);
    m_lastFetch.reset();
    if (user)
        fetch();
}

void NetworkScoreModel::refresh()
{
    if (m_lastFetch) {
        const qint64 ageMs = m_lastFetch->msecsTo(m_clock->now());
        // At 59 minutes a held result is reused, at exactly 60 it is fetched again. A failure
        // leaves m_lastFetch alone, so an outdated score is retried on the next call.
        if (ageMs < kRefreshAge * 1000 && (m_score || m_unsupported))
            return;
    }
    fetch();
}

void NetworkScoreModel::loadIfNeeded()
{
    if (!m_score)
        fetch();
}

void NetworkScoreModel::fetch()
{
    setLoading(true);
    setFailed(false);
    const qint64 generation = m_accountGeneration;
    // Overlapping fetches are allowed: once serial 2 is sent, the reply to serial 1 is dropped,
    // whichever arrives first.
    const qint64 serial = ++m_requestSerial;
    QPointer<NetworkScoreModel> self(this);
    m_request([self, generation, serial](RequestOutcome<NetworkScoreResponse> outcome) {
        if (!self)
            return;
        // Applied in a task of its own, so replies and account changes apply in the order they were queued.
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, serial, outcome = std::move(outcome)] { self->apply(generation, serial, outcome); },
            Qt::QueuedConnection);
    });
}

void NetworkScoreModel::apply(qint64 generation, qint64 serial, const RequestOutcome<NetworkScoreResponse>& outcome)
{
    // A newer fetch or an account change owns the state, `loading` included.
    if (generation != m_accountGeneration || serial != m_requestSerial)
        return;
    if (outcome) {
        setScore(*outcome);
        setUnsupported(false);
        setFailed(false);
        m_lastFetch = m_clock->now();
    } else if (const auto* api = std::get_if<EngineAPIError>(&outcome.error());
               api && api->kind == EngineAPIError::Kind::notFound) {
        // The service does not offer the score; a score already held stays but is no longer shown.
        setUnsupported(true);
        setFailed(false);
        m_lastFetch = m_clock->now();
    } else {
        // The score, the unsupported flag and m_lastFetch stay, so a failed reload does not take
        // away an earlier result.
        setFailed(true);
    }
    // Comes last, and each setter emits by itself, so a listener can see the new score while
    // loading is still true.
    setLoading(false);
}

void NetworkScoreModel::setScore(const std::optional<NetworkScoreResponse>& score)
{
    if (m_score == score)
        return;
    m_score = score;
    emit changed();
}

void NetworkScoreModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit changed();
}

void NetworkScoreModel::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    emit changed();
}

void NetworkScoreModel::setUnsupported(bool unsupported)
{
    if (m_unsupported == unsupported)
        return;
    m_unsupported = unsupported;
    emit changed();
}

} // namespace orvane
