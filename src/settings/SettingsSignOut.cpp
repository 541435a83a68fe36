/*
 * Runs a sign-out from the account button to its end: a confirmation, the Link step (skipped in
 * the graph environment), the session's revocation on the server, then the local sign-out. Each
 * step's completion starts the next; a failed or doubtful Link step stops at a review alert, whose
 * answer retries, goes on regardless or cancels. m_account holds the account for the whole
 * attempt, because the session may end midway. The setters emit changed() on real changes only,
 * and alerts open from the event loop, one at a time. The steps are functions in Deps, which
 * live() fills with the real calls.
 */
#include "settings/SettingsSignOut.h"

#include "actions/AppActions.h"
#include "agent/FeatureMigrationManager.h"
#include "checkout/ExecutorOrderLedger.h"
#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "engine/LinkWalletStatus.h"
#include "engine/SelfLabels.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "foundation/text/Trim.h"
#include "platform/core/UserRecord.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "session/JwtClaims.h"
#include "sources/OtpOffers.h"
#include "sources/ShoppingAgentKeys.h"

#include <QTimer>
#include <QWidget>

namespace orvane {

namespace {

using Actions = SettingsAccountActions;

} // namespace

SettingsSignOut::OrdersUnderWay SettingsSignOut::OrdersUnderWay::of(const QList<ExecutorOrderRecord>& records)
{
    OrdersUnderWay orders;
    for (const ExecutorOrderRecord& r : records) {
        // One Link let go without approving it is neither placed nor waiting.
        if (r.state != ExecutorOrderRecord::State::running || r.linkReleased)
            continue;
        // Each record counts once, and awaitingLink is looked at first: with both awaitingLink and
        // linkGone set it counts as waiting, with linkGone alone as checking, and with neither as
        // placing.
        ++(r.awaitingLink ? orders.awaitingLink : r.linkGone ? orders.checking : orders.placing);
    }
    return orders;
}

SettingsSignOut::Deps SettingsSignOut::Deps::live()
{
    Deps deps;
    deps.environmentName = [] { return envName(); };
    deps.configDirectory = [] { return orvane::configDirectory(); };
    deps.signedInAccount = [] { return currentSessionAccount(); };
    deps.signOut = [](EngineClient& engine, const std::optional<QString>& account, Completion completion) {
        Actions::signOut(engine, account, std::move(completion));
    };
    deps.signOutOnServer = [](EngineClient& engine, std::function<void(bool)> completion) {
        engine.signOutOnServer(std::move(completion));
    };
    deps.signOutLocally = [](EngineClient& engine, AppActions* delegate, const std::optional<QString>& account,
                             Actions::SignOutCompletion completion) {
        Actions::signOutLocally(engine, delegate, account, std::move(completion));
    };
    deps.recordPendingSignOut = [](const std::optional<QString>& account, bool linkDisconnected) {
        Actions::recordPendingSignOut(account, linkDisconnected, *Defaults::standard());
    };
    deps.forgetPendingSignOut = [] { Actions::forgetPendingSignOut(*Defaults::standard()); };
    deps.linkConnected = [](EngineClient& engine, const std::optional<QString>& account,
                            std::function<void(bool)> answer) {
        // Only a computer that holds a device id may have Link connected; the servers may have forgotten it since
        // (their records started over).
        const std::optional<QString> device = Actions::storedLinkWalletDeviceID(account);
        if (!device) {
            answer(false);
            return;
        }
        auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
        // The timer and the request race, and the first to answer wins: std::exchange empties the
        // stored function, so the later one finds nothing to call. The shared pointer keeps it
        // alive for both.
        const auto give = [pending](bool connected) {
            if (const std::function<void(bool)> once = std::exchange(*pending, {}))
                once(connected);
        };
        // No answer in time counts as connected, so the question errs towards naming Link.
        QTimer::singleShot(kLinkAnswerWait, &engine, [give] { give(true); });
        engine.fetchLinkWalletStatus(*device, [give](RequestOutcome<LinkWalletStatus> status) {
            // A failed request also counts as connected; only a status that says otherwise gives
            // false.
            give(!status || status->requested_device_connected);
        });
    };
    deps.checkoutInChromeOn = [](const std::optional<QString>& account) {
        return account
               && Defaults::standard()
                      ->boolValue(QString::fromLatin1(kShoppingAgentEnabledKeyPrefix) + account->toLower())
                      .value_or(false);
    };
    deps.loginCodesOn = [](const std::optional<QString>& account) {
        // As Sources shows the switch: the account's choice, while a phone is in reach to text the codes.
        return account && OtpOffers::isRelayEnabled(account, *Defaults::standard())
               && PurchaseLinkDelivery::textingAvailable();
    };
    deps.ordersUnderWay = [](const std::optional<QString>& account) {
        return account ? OrdersUnderWay::of(ExecutorOrderLedger::shared().records(*account)) : OrdersUnderWay{};
    };
    deps.runLinkWalletCommand = [](const QString& word, const std::optional<QString>& userID, Completion completion) {
        Actions::startLinkWalletCommand(word, userID, std::move(completion));
    };
    deps.setAccountTeardownInProgress = [](bool on) {
        FeatureMigrationManager::shared().accountTeardownInProgress = on;
    };
    deps.showOnboarding = [] {
        if (AppActions* delegate = AppActions::shared())
            delegate->showOnboarding();
    };
    deps.fullName = [] { return accountFullName(); };
    deps.loginName = [] {
        const std::optional<UserRecord> record = currentUserRecord();
        return record ? record->loginName : QString();
    };
    return deps;
}

// Functions in deps that are called without a test, such as signOut, signOutOnServer and
// signedInAccount, must be set. Those tested first, such as linkConnected, may be empty, and what
// they add is left out.
SettingsSignOut::SettingsSignOut(EngineClient& engine, AppActions* appDelegate, Deps deps, QWidget* window,
                                 QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_appDelegate(appDelegate)
    , m_deps(std::move(deps))
    , m_window(window)
    , m_wasAuthenticated(engine.isAuthenticated())
{
    connect(&m_engine, &EngineClient::changed, this, &SettingsSignOut::authenticationMayHaveChanged);
}

void SettingsSignOut::authenticationMayHaveChanged()
{
    const bool authenticated = m_engine.isAuthenticated();
    if (authenticated == m_wasAuthenticated)
        return;
    m_wasAuthenticated = authenticated;
    setSignOutError(std::nullopt);
}

void SettingsSignOut::accountButtonPressed()
{
    if (m_engine.isAuthenticated()) {
        // A second press does nothing while Link is being asked about or the confirmation is
        // already wanted.
        if (m_askingLink || m_showSignOut)
            return;
        if (!m_deps.linkConnected) {
            m_linkInQuestion = false;
            setShowSignOut(true);
            return;
        }
        // The question names Link only while it is connected; the servers say whether it still is.
        m_askingLink = true;
        QPointer<SettingsSignOut> self(this);
        // m_askingLink is set before this call because the answer may come inside it; set
        // afterwards, it would stay true and block the button. The answer affects only the wording
        // of the confirmation, not the steps of the sign-out.
        m_deps.linkConnected(m_engine, m_deps.signedInAccount(), [self](bool connected) {
            if (!self)
                return;
            self->m_askingLink = false;
            self->m_linkInQuestion = connected;
            // The session may have ended while the answer was awaited; then there is nothing left
            // to confirm.
            if (self->m_engine.isAuthenticated())
                self->setShowSignOut(true);
        });
        return;
    }
    if (m_deps.showOnboarding)
        m_deps.showOnboarding();
}

// Starts an attempt or repeats one. If account A's session ended during the first try, a repeat
// finds nobody signed in and m_account stays A; otherwise the later steps would run for no
// account.
void SettingsSignOut::beginSignOut()
{
    if (m_isSigningOut)
        return;
    setSigningOut(true);
    setSignOutError(std::nullopt);
    // "Try again" after the session ended keeps the account the attempt began with.
    if (const std::optional<QString> signedIn = m_deps.signedInAccount(); signedIn || !m_account)
        m_account = signedIn;
    const bool graph = m_deps.environmentName() == QLatin1String(kGraphEnvironment);
    // Recorded before the first step, so the record is there if the process ends midway; the local
    // sign-out's answer or a cancelled review drops it. The second argument is true from the start
    // in the graph environment, where no Link step follows.
    if (m_deps.recordPendingSignOut)
        m_deps.recordPendingSignOut(m_account, graph);
    if (graph) {
        revokeSession();
        return;
    }
    QPointer<SettingsSignOut> self(this);
    m_deps.signOut(m_engine, m_account, [self](std::optional<Actions::FlowError> error, bool failed) {
        if (self)
            self->finishSignOut(error, failed);
    });
}

void SettingsSignOut::finishSignOut(const std::optional<Actions::FlowError>& error, bool failed)
{
    // A session the servers refused is gone from the file: the Link step failed for that, not for the connection.
    m_sessionEnded = m_account && m_deps.signedInAccount() != m_account;
    // The busy flag is dropped before the review, because "Try again" calls beginSignOut(), which
    // returns at once while it is set. m_account stays, since the review's answers act on it.
    if (failed) {
        setSigningOut(false);
        if (m_sessionEnded)
            setSignOutError(QString::fromUtf8(kSessionEnded));
        else
            setSignOutError(error ? std::optional<QString>(description(*error)) : std::nullopt);
        setShowForceSignOut(true);
        return;
    }
    if (m_deps.recordPendingSignOut)
        m_deps.recordPendingSignOut(m_account, true);
    // Even a Link step that reported success stops here while the marker stands; going on would
    // revoke the session with Link's state still in doubt.
    if (linkWalletAuthorizationUncertain(m_account, m_deps.configDirectory())) {
        setSigningOut(false);
        setSignOutError(QString::fromUtf8(kMarkerFound));
        setShowForceSignOut(true);
        return;
    }
    revokeSession();
}

void SettingsSignOut::revokeSession()
{
    setSigningOut(true);
    QPointer<SettingsSignOut> self(this);
    m_deps.signOutOnServer(m_engine, [self](bool succeeded) {
        if (self)
            self->sessionRevoked(succeeded);
    });
}

void SettingsSignOut::sessionRevoked(bool succeeded)
{
    // A failed revocation is logged and nothing more: the local sign-out follows either way, so an
    // unreachable server cannot keep the user signed in here.
    if (!succeeded)
        systemLog(QString::fromUtf8(kRevokeFailedLog));
    // Queued, so the local sign-out starts after the engine's callback has returned, not inside
    // it.
    QMetaObject::invokeMethod(this, &SettingsSignOut::completeLocalSignOut, Qt::QueuedConnection);
}

void SettingsSignOut::completeLocalSignOut()
{
    QPointer<SettingsSignOut> self(this);
    // Signed out at once; the answer waits for the account's keyring items, and so does the record of the sign-out.
    m_deps.signOutLocally(m_engine, m_appDelegate.data(), m_account,
                          [self, forget = m_deps.forgetPendingSignOut](Actions::SignOutResult outcome) {
                              // forget was copied into the callback and runs before the check on
                              // self, so the record is dropped even if this object has gone by
                              // then.
                              if (forget)
                                  forget();
                              if (!self)
                                  return;
                              // The attempt is over on failure too, and the next one starts
                              // afresh. The error is set before the busy flag falls, so whoever
                              // hears changed() for the flag already reads the outcome.
                              self->endAttempt();
                              self->setSignOutError(outcome ? std::nullopt
                                                            : std::optional<QString>(outcome.error().description()));
                              self->setSigningOut(false);
                          });
}

void SettingsSignOut::signOutAnyway()
{
    setSigningOut(true);
    // The attempt's account goes along, so the agent forgets only that account's grant.
    QPointer<SettingsSignOut> self(this);
    // The command's result is ignored: the user chose to go on, so the session is revoked whether
    // or not the grant was forgotten.
    m_deps.runLinkWalletCommand(QLatin1String(Actions::kForgetCommand), m_account,
                                [self](std::optional<Actions::FlowError>, bool) {
                                    if (self)
                                        self->revokeSession();
                                });
}

// The marker is cleared first, while m_account is still the account under review, since
// beginSignOut() may replace it. The result is ignored: if the marker remains after the new Link
// step, finishSignOut() finds it and the review returns.
void SettingsSignOut::confirmRemovedInLink()
{
    (void)clearLinkWalletAuthorizationUncertain(m_account, m_deps.configDirectory());
    beginSignOut();
}

void SettingsSignOut::cancelLinkReview()
{
    m_deps.setAccountTeardownInProgress(false);
    if (m_deps.forgetPendingSignOut)
        m_deps.forgetPendingSignOut();
    endAttempt();
}

void SettingsSignOut::endAttempt()
{
    m_account.reset();
    m_sessionEnded = false;
}

QString SettingsSignOut::deviceUserName() const
{
    // A full name of spaces and tabs alone counts as none and gives the login name.
    const QString full = trimSpacesAndTabs(m_deps.fullName());
    return full.isEmpty() ? m_deps.loginName() : full;
}

QString SettingsSignOut::reviewMessage() const
{
    return m_signOutError.value_or(QString::fromUtf8(kReviewFallback)) + QString::fromUtf8(kReviewAdvice);
}

SettingsSignOut::ReviewFirst SettingsSignOut::reviewFirstButton() const
{
    // The marker is looked at before the session: with both in play the button is removedInLink,
    // since the marker must be cleared before a new attempt can get past finishSignOut().
    if (linkWalletAuthorizationUncertain(m_account, m_deps.configDirectory()))
        return ReviewFirst::removedInLink;
    return m_sessionEnded ? ReviewFirst::none : ReviewFirst::tryAgain;
}

QString SettingsSignOut::confirmationMessage() const
{
    const std::optional<QString> account = m_deps.signedInAccount();
    // Login codes are asked about only when checkout in Chrome is on, as they go off with it. A
    // function that is not set counts as off, or as no orders.
    const bool chrome = m_deps.checkoutInChromeOn && m_deps.checkoutInChromeOn(account);
    const bool codes = chrome && m_deps.loginCodesOn && m_deps.loginCodesOn(account);
    const OrdersUnderWay orders = m_deps.ordersUnderWay ? m_deps.ordersUnderWay(account) : OrdersUnderWay{};
    return QString::fromUtf8(kConfirmMessage) + ordersUnderWaySentence(orders)
           + turnsOffSentence(m_linkInQuestion, chrome, codes);
}

QString SettingsSignOut::turnsOffSentence(bool link, bool chrome, bool loginCodes)
{
    // loginCodes counts only together with chrome. With link false and the other two true, the
    // text says that checkout in Chrome goes off, and the codes with it, and that Settings turns
    // it on again. Each variant starts with a space, to follow the sentence before it.
    if (!chrome)
        return link ? QString::fromUtf8(kAlsoLink) : QString();
    const QString codes = loginCodes ? QStringLiteral(", and with it the login codes texted to your phone") : QString();
    if (link)
        return QStringLiteral(" Signing out also disconnects Link on this computer and turns off \u201cCheck out in "
                              "Chrome\u201d")
               + codes + QStringLiteral(". Set them up again after you sign in.");
    return QStringLiteral(" Signing out also turns off \u201cCheck out in Chrome\u201d") + codes
           + QStringLiteral(". Turn it on again in Settings after you sign in.");
}

QString SettingsSignOut::ordersUnderWaySentence(const OrdersUnderWay& orders)
{
    // With one order placing and two being checked the total is 3: a singular sentence, a plural
    // one, then "how they end". The ending goes by the total, so it is singular only when there is
    // a single order in all.
    const int total = orders.placing + orders.awaitingLink + orders.checking;
    if (total <= 0)
        return QString();
    QString out;
    if (orders.placing == 1)
        out += QStringLiteral(" Nembry is placing an order you approved, and signing out doesn't stop it.");
    else if (orders.placing > 1)
        out += QStringLiteral(" Nembry is placing %1 orders you approved, and signing out doesn't stop them.")
                   .arg(orders.placing);
    // Not approved until Link approves them.
    if (orders.awaitingLink == 1)
        out += QStringLiteral(" A purchase still waits for your answer in Link; approved there, its order is placed "
                              "while you're signed out.");
    else if (orders.awaitingLink > 1)
        out += QStringLiteral(" %1 purchases still wait for your answer in Link; approved there, their orders are "
                              "placed while you're signed out.")
                   .arg(orders.awaitingLink);
    // Link let go of them without saying whether it approved: nobody knows yet whether an order came of them.
    if (orders.checking == 1)
        out += QStringLiteral(" Nembry is still checking on a purchase of yours.");
    else if (orders.checking > 1)
        out += QStringLiteral(" Nembry is still checking on %1 purchases of yours.").arg(orders.checking);
    return out
           + (total == 1 ? QStringLiteral(" Sign in again with this account to hear how it ends.")
                         : QStringLiteral(" Sign in again with this account to hear how they end."));
}

void SettingsSignOut::setShowSignOut(bool on)
{
    if (m_showSignOut == on)
        return;
    m_showSignOut = on;
    if (on)
        presentAlertLater();
    emit changed();
}

void SettingsSignOut::setShowForceSignOut(bool on)
{
    if (m_showForceSignOut == on)
        return;
    m_showForceSignOut = on;
    if (on)
        presentAlertLater();
    emit changed();
}

void SettingsSignOut::setSignOutError(const std::optional<QString>& error)
{
    if (m_signOutError == error)
        return;
    m_signOutError = error;
    emit changed();
}

void SettingsSignOut::setSigningOut(bool on)
{
    if (m_isSigningOut == on)
        return;
    m_isSigningOut = on;
    emit changed();
}

void SettingsSignOut::presentAlertLater()
{
    // Requests made before the queued call runs share that one call. It is queued so that a modal
    // alert does not open inside the caller's own work.
    if (m_alertPending)
        return;
    m_alertPending = true;
    QMetaObject::invokeMethod(this, &SettingsSignOut::presentPendingAlert, Qt::QueuedConnection);
}

void SettingsSignOut::presentPendingAlert()
{
    // Cleared before an alert opens, since a request made while it is up must be able to queue a
    // new call.
    m_alertPending = false;
    // One alert at a time; the other waits for this one to close.
    if (m_alertOpen)
        return;
    if (m_showSignOut)
        presentConfirmation();
    else if (m_showForceSignOut)
        presentReview();
    if (m_showSignOut || m_showForceSignOut)
        presentAlertLater();
}

QWidget* SettingsSignOut::alertWindow() const
{
    return m_window ? m_window->window() : nullptr;
}

Alert SettingsSignOut::confirmationAlert(const QString& message)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = QString::fromUtf8(kConfirmTitle);
    alert.informativeText = message;
    // presentConfirmation() takes the answer 1 as "Sign out", so the order here and the test there
    // must change together.
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Sign out")};
    alert.cancelButton = 0;
    alert.destructiveButton = 1;
    return alert;
}

Alert SettingsSignOut::reviewAlert(const QString& message, ReviewFirst first)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = QString::fromUtf8(kReviewTitle);
    alert.informativeText = message;
    if (first != ReviewFirst::none)
        alert.buttons << QString::fromUtf8(first == ReviewFirst::removedInLink ? kRemovedInLink : kTryAgain);
    alert.buttons << QString::fromUtf8(kSignOutAnyway) << QStringLiteral("Cancel");
    // Counted from the end because the first button is optional: three buttons give 1 and 2, two
    // give 0 and 1.
    alert.destructiveButton = int(alert.buttons.size()) - 2;
    alert.cancelButton = int(alert.buttons.size()) - 1;
    return alert;
}

void SettingsSignOut::presentConfirmation()
{
    Alert alert = confirmationAlert(confirmationMessage());
    alert.parentWindow = alertWindow();
    QPointer<SettingsSignOut> self(this);
    m_alertOpen = true;
    const int answer = AlertPresenter::current()->runModal(alert);
    if (!self)
        return;
    m_alertOpen = false;
    setShowSignOut(false);
    if (answer == 1)
        beginSignOut();
}

void SettingsSignOut::presentReview()
{
    // The first button is decided anew each time the alert is built.
    const ReviewFirst first = reviewFirstButton();
    // The choice made above is kept to read the answer by, as the marker or the session may change
    // while the alert is up.
    Alert alert = reviewAlert(reviewMessage(), first);
    alert.parentWindow = alertWindow();
    QPointer<SettingsSignOut> self(this);
    m_alertOpen = true;
    const int answer = AlertPresenter::current()->runModal(alert);
    if (!self)
        return;
    m_alertOpen = false;
    setShowForceSignOut(false);
    // Tested before the answers of 0, because without a first button "Sign out anyway" is itself
    // 0.
    if (answer == alert.destructiveButton) {
        signOutAnyway();
    } else if (answer == 0 && first == ReviewFirst::removedInLink) {
        confirmRemovedInLink();
    } else if (answer == 0 && first == ReviewFirst::tryAgain) {
        beginSignOut();
    } else {
        // "Cancel", or closed without a button: the teardown must not keep feature migrations blocked.
        cancelLinkReview();
    }
}

} // namespace orvane
