/*
 * Builds the client, starts its periodic work and publishes its state. Construction goes in
 * stages: a passive client gets only its environment and labels, one without autostart also loads
 * the sign-in state, and a full one adds health, status and merge timers and the optional hooks.
 * shared() decides which kind the application gets. The setters cap long lists before publishing
 * them, and some skip the signal when nothing changed.
 */
#include "engine/EngineClient.h"

#include "config/Configuration.h"
#include "engine/EmailCodeSignInClient.h"
#include "engine/SelfLabels.h"
#include "foundation/log/Log.h"
#include "platform/InstalledCopy.h"
#include "platform/core/Bundle.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace orvane {

// This form is passive, so it starts no timers and loads no sign-in state.
EngineClient::EngineClient(QString baseURL, QObject* parent)
    : EngineClient(std::move(baseURL), false, true, EngineClientEnvironment::live(), parent)
{
}

EngineClient::EngineClient(QString baseURL, bool autostart, bool passive, EngineClientEnvironment environment,
                           QObject* parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_env(std::move(environment))
{
    // The environment's scheduler and clock replace the members only when supplied. This has to
    // come before the timers below, which are created through m_scheduler.
    if (m_env.scheduler)
        m_scheduler = m_env.scheduler;
    if (m_env.clock)
        m_clock = m_env.clock;
    // Done before the passive return so that a passive client has labels too, made from the full
    // name alone as no e-mail is known yet.
    m_selfLabels = makeSelfLabels(std::nullopt, m_env.fullName);
    if (passive)
        return;
    systemLog(QStringLiteral("[Orvane] API: ") + m_baseURL);
    loadAuthState();
    if (!autostart)
        return;

    // The first check runs at once, since the timer's first one comes only after an interval; the
    // status and merge checks follow the same pattern.
    checkHealth();
    m_healthTimer = m_scheduler->every(kHealthInterval, this, [this] {
        // A session the servers refused, or one removed or replaced by another process, shows at the next tick.
        noticeSessionChange();
        if (healthCheckDue())
            checkHealth();
    });
    checkStatus();
    m_statusTimer = m_scheduler->every(kStatusInterval, this, [this] { checkStatus(); });
    if (m_env.hooks.checkPendingMerges)
        m_env.hooks.checkPendingMerges(*this);
    // The hook is tested again on each tick because the timer is created whether or not the hook
    // is set.
    m_mergeTimer = m_scheduler->every(kMergeInterval, this, [this] {
        if (m_env.hooks.checkPendingMerges)
            m_env.hooks.checkPendingMerges(*this);
    });
    if (m_env.hooks.setUpCardPolling)
        m_env.hooks.setUpCardPolling(*this);
    if (m_env.hooks.startOtpOfferWatcher)
        m_env.hooks.startOtpOfferWatcher();
    if (m_env.hooks.refreshMeCardHandles) {
        // Without a stored session the subject is derived from nullopt, so the hook is still
        // called.
        const auto session = m_env.loadSession();
        m_env.hooks.refreshMeCardHandles(jwtSubject(session ? std::optional(session->accessToken) : std::nullopt));
    }
}

EngineClient::~EngineClient() = default;

void EngineClient::setLocalAgentState(const LocalAgentState& state)
{
    if (m_localAgentState == state)
        return;
    m_localAgentState = state;
    emit localAgentStateChanged();
}

EngineClient& EngineClient::shared()
{
    // Published state lives on the GUI thread, so the first use must happen there.
    static EngineClient* const instance = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        const QString base = apiBaseURL();
        const bool passive = isRunningFromTransientLocation(Bundle::main().bundlePath());
        return new EngineClient(base, true, passive, EngineClientEnvironment::live(), QCoreApplication::instance());
    }();
    return *instance;
}

void EngineClient::setFeatureMigrationStatus(const std::optional<QString>& status)
{
    publish(m_featureMigrationStatus, status);
}

void EngineClient::setContactSellerAvailable(bool available)
{
    publish(m_contactSellerAvailable, available);
}

void EngineClient::setMarketplaceAvailable(bool available)
{
    publish(m_marketplaceAvailable, available);
}

void EngineClient::setOutreachActionError(const std::optional<QString>& error)
{
    publish(m_outreachActionError, error);
}

void EngineClient::setPendingOutreach(const QList<OutreachRecord>& records)
{
    // The smaller of the two counts is used because first(n) must not ask for more elements than
    // the list has.
    publish(m_pendingOutreach, records.first(std::min(records.size(), kMaxCardsKept)));
}

// Only the kept items are cut; the total passes through unchanged, so it can exceed the number of
// items held. A load in another state has no loaded value and is published as it is.
void EngineClient::setPurchaseHistory(const PurchaseHistoryLoad& load)
{
    const auto* loaded = load.loadedValue();
    if (loaded && loaded->items.size() > kMaxPurchasesKept) {
        publish(m_purchaseHistory, PurchaseHistoryLoad::loaded(loaded->items.first(kMaxPurchasesKept), loaded->total));
        return;
    }
    publish(m_purchaseHistory, load);
}

// Created on first request and then reused, so successive calls share one attempt id and can
// supersede each other.
EmailCodeSignInClient& EngineClient::emailCodeSignIn()
{
    if (!m_emailCodeSignIn)
        m_emailCodeSignIn = std::make_unique<EmailCodeSignInClient>(m_baseURL, AuthSessionStore::standard());
    return *m_emailCodeSignIn;
}

void EngineClient::setSignedInEmail(const std::optional<QString>& email)
{
    const QSet<QString> labels = makeSelfLabels(email, m_env.fullName);
    if (m_signedInEmail == email && m_selfLabels == labels)
        return;
    // The e-mail and the labels are both stored before the signal, so a slot that reads them sees
    // a matching pair.
    m_signedInEmail = email;
    m_selfLabels = labels;
    emit changed();
}

QSet<QString> EngineClient::makeSelfLabels(const std::optional<QString>& email, const QString& fullName)
{
    // The namespace qualifier is needed: the plain name would find this member function first and
    // call itself without end.
    return orvane::makeSelfLabels(email, fullName);
}

} // namespace orvane
