/*
 * Turns the stored session into the sign-in state the client publishes. noticeSessionChange
 * compares the stored session's id with the one on display and calls loadAuthState when they
 * differ. loadAuthState clears what belonged to the earlier session, reads the user and email from
 * the token, and passes them to publishAuthState on the client's own thread. The displayed session
 * id links the steps: it decides whether anything is cleared and is updated before the clearing
 * starts.
 */
#include "engine/EngineClient.h"

#include "engine/NotifiedMerges.h"
#include "foundation/queue/HandOff.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QThread>

namespace orvane {

// May be called again within one session: the clearing is then skipped, but the token is read and
// the state published again.
void EngineClient::loadAuthState()
{
    const std::optional<AuthSessionSnapshot> snapshot = m_env.loadSession();
    const std::optional<QString> sessionID = snapshot ? std::optional(snapshot->localSessionID) : std::nullopt;
    // Compares session ids, not tokens, so a new token under the same id keeps the loaded data.
    // Shown "a" and stored "b" is a change, and so is shown "a" with nothing stored; nothing shown
    // and nothing stored is not.
    const bool sessionChanged = snapshot ? sessionID != m_displayedSessionID : m_displayedSessionID.has_value();

    if (sessionChanged) {
        // Set before the resets, so that a session check made in response to one of them finds the
        // ids equal and does not start this work again. New state that belongs to one session
        // needs its reset in this block.
        m_displayedSessionID = sessionID;
        m_healthCache.reset();
        setPendingRestockCards({});
        setPendingRackCards({});
        setPendingAskCards({});
        m_askActions = PendingCardActions<AskCard>();
        setAskActionError(std::nullopt);
        setPendingOutreach({});
        setContactSellerAvailable(false);
        setMarketplaceAvailable(false);
        setOutreachActionError(std::nullopt);
        m_outreachActions = PendingCardActions<OutreachRecord>();
        outreachTimer.cancel();
        outreachTimer = TimerHandle();
        outreachPollInFlight = false;
        setPurchaseHistory(PurchaseHistoryLoad::idle());
        publish(m_connectedSources, QList<SourceStatus>());
        const std::shared_ptr<Defaults> defaults = m_env.defaults();
        const std::optional<QString> subject = jwtSubject(snapshot ? std::optional(snapshot->accessToken)
                                                                   : std::nullopt);
        // The lists of what was already notified are kept per account, so they are read for the
        // new token's subject and not carried over from the previous one.
        lastNotifiedMerges = loadNotifiedMerges(subject, *defaults);
        notifiedRestock = loadNotifiedRestock(subject, *defaults);
        didInitialRestockKick = false;
        if (!snapshot)
            clearNotifiedIDs();
    }

    // No session gives an empty token, which yields no email or user and counts as signed out.
    const QString token = snapshot ? snapshot->accessToken : QString();
    const std::optional<QString> email = jwtStringClaim(token, QStringLiteral("email"));
    const std::optional<QString> userID = jwtSubject(token);
    const bool authenticated = !token.isEmpty();
    // The reason is asked for only when signed out. With no hook set, or while signed in, it is
    // simply signedOut.
    const SessionEnd reason = !authenticated && m_env.sessionEnd ? m_env.sessionEnd() : SessionEnd::signedOut;

    if (authenticated && userID) {
        if (m_env.hooks.identifyAnalyticsUser)
            m_env.hooks.identifyAnalyticsUser(*userID);
        // Queued on the application object, so the hook runs later from that object's event loop
        // and not in the middle of this method.
        if (m_env.hooks.loadSurveys)
            QMetaObject::invokeMethod(QCoreApplication::instance(), m_env.hooks.loadSurveys, Qt::QueuedConnection);
    }

    // The state is published only on the thread this object lives on. From another thread the
    // values are copied into a queued call, so they describe the session as read here even if it
    // changes before the call runs.
    if (QThread::currentThread() == thread()) {
        publishAuthState(authenticated, userID, email, reason);
    } else {
        QMetaObject::invokeMethod(this, handedOff([this, authenticated, userID, email, reason] {
                                      publishAuthState(authenticated, userID, email, reason);
                                  }),
                                  Qt::QueuedConnection);
    }
}

// Does nothing while the stored session is the one on display, including when there is neither, so
// it is cheap to call often.
void EngineClient::noticeSessionChange()
{
    const std::optional<AuthSessionSnapshot> snapshot = m_env.loadSession();
    const std::optional<QString> sessionID = snapshot ? std::optional(snapshot->localSessionID) : std::nullopt;
    if (sessionID != m_displayedSessionID)
        loadAuthState();
}

// Must run on the client's own thread; loadAuthState sees to that.
void EngineClient::publishAuthState(bool authenticated, std::optional<QString> userID, std::optional<QString> email,
                                    SessionEnd reason)
{
    if (!authenticated)
        userID.reset();
    // Has to come before the user id is replaced below, as it compares with the old one. Going
    // from "u1" to "u2" drops the engine status, while publishing "u1" again keeps it.
    if (!authenticated || userID != m_lastAuthUserID)
        publish(m_status, std::optional<EngineStatus>());
    // Another account signing in over this one is a change of its own: what was done for the first one ends now.
    publish(m_lastAuthUserID, userID);
    // The user id and the reason go out before the flag, so whoever reacts to the flag already
    // finds the values that match it.
    publish(m_signedOutReason, reason);
    publish(m_isAuthenticated, authenticated);
    setSignedInEmail(email);
    // Posted last, when the members above all hold the new state, so a listener may read them.
    if (m_env.notifications)
        m_env.notifications->post(QString::fromLatin1(kAuthStateChangedNotification),
                                  {{QString::fromLatin1(kAuthStateAuthenticatedKey), authenticated}});
}

} // namespace orvane
