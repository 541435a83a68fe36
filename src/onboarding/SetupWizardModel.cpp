/*
 * Drives the first-run setup as a state machine over steps 0 to 5: it decides which step may show
 * and keeps the progress in the stored settings so that it survives a relaunch. User actions and
 * outside events lead to goTo, which applies the mobile and disk-access conditions, stores the
 * step and controls permission polling. Opening takes two stages: restoreProgress puts a signed-in
 * user on step 2, and resumeSavedStep moves on once the number is verified. Signals from the
 * engine and the mobile model are compared with the last value seen, so repeated notifications do
 * not move the wizard twice.
 */
#include "onboarding/SetupWizardModel.h"

#include "session/SignInPrompt.h"

#include "account/AuthManager.h"
#include "account/DiscoveryConsent.h"
#include "account/MobileVerification.h"
#include "actions/AppActions.h"
#include "engine/EmailCodeSignInClient.h"
#include "engine/EngineClient.h"
#include "engine/SourceSettings.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/Clock.h"
#include "platform/gui/PermissionsManager.h"
#include "session/ClientIdentity.h"
#include "session/JwtClaims.h"
#include "settings/SuggestionTexts.h"
#include "sources/SourceSettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>

namespace orvane {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

SetupWizardModel::Deps SetupWizardModel::Deps::live(EngineClient& engine)
{
    Deps d;
    d.engine = &engine;
    d.auth = &AuthManager::shared();
    d.permissions = std::make_unique<PermissionsManager>();
    // Has to be set before the mobile and suggestion-texts models below, which are constructed
    // with it.
    d.currentUserID = &currentSessionAccount;
    d.mobile = std::make_unique<MobileVerification>(d.currentUserID, MobileVerification::liveFetch(engine),
                                                    MobileVerification::liveSend(engine),
                                                    MobileVerification::liveConfirm(engine));
    d.suggestionTexts = std::make_unique<SuggestionTexts>(QStringLiteral("setup"), d.currentUserID,
                                                          SuggestionTexts::liveFetch(engine),
                                                          SuggestionTexts::liveSave(engine));
    // The three e-mail callbacks hold the engine weakly. Once it is gone they do nothing, and a
    // completion passed to them is not called.
    d.cancelEmailClientAttempt = [client = QPointer<EngineClient>(&engine)] {
        if (client)
            client->emailCodeSignIn().clearCurrentAttempt();
    };
    d.sendEmailCode = [client = QPointer<EngineClient>(&engine)](const QString& email,
                                                                 EmailCodeSignInClient::Completion done) {
        if (client)
            client->emailCodeSignIn().sendCode(email, std::move(done));
    };
    d.verifyEmailCode = [client = QPointer<EngineClient>(&engine)](const QString& email, const QString& code,
                                                                   EmailCodeSignInClient::Completion done) {
        if (client)
            client->emailCodeSignIn().verify(email, code, std::move(done));
    };
    d.clock = Clock::live();
    d.sourceStore = &SourceSettingsStore::shared();
    d.defaults = Defaults::standard();
    d.home = [] { return QDir::homePath(); };
    d.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
    d.startGmailHandoff = [auth = d.auth] { auth->startGmailHandoff(); };
    // Looks the delegate up at each call, since it may not exist when these dependencies are
    // built. The hooks check again when they run, because the delegate can go away between being
    // fetched and being used.
    d.appDelegate = []() -> std::optional<AppDelegateHooks> {
        const QPointer<AppActions> delegate = AppActions::shared();
        if (!delegate)
            return std::nullopt;
        return AppDelegateHooks{[delegate] {
                                    if (delegate)
                                        delegate->syncLaunchAtLogin();
                                },
                                [delegate] {
                                    if (delegate)
                                        delegate->showGraph();
                                }};
    };
    // The namespace qualifier is needed: inside Deps the bare name finds the data member being
    // assigned here, not the free function.
    d.syncDiscoveryConsent = [] { orvane::syncDiscoveryConsent(DiscoveryConsentSync::live()); };
    // Asks about the local engine at each call rather than once at construction, so the answer
    // follows the API setting of that moment.
    d.localCodeFile = []() -> std::optional<QString> {
        if (!apiIsLocalEngine())
            return std::nullopt;
        return localEngineCodeFile();
    };
    return d;
}

// Takes over the dependencies and subscribes to their changes. The engine may be null here, but
// `auth`, `permissions` and `mobile` are used without a check and must be set. A missing clock or
// file probe falls back to the live one.
SetupWizardModel::SetupWizardModel(Deps deps, std::function<void()> onComplete, QObject* parent)
    : QObject(parent)
    , m_engine(deps.engine)
    , m_auth(deps.auth)
    , m_permissions(std::move(deps.permissions))
    , m_mobile(std::move(deps.mobile))
    , m_suggestionTexts(std::move(deps.suggestionTexts))
    , m_cancelEmailClientAttempt(std::move(deps.cancelEmailClientAttempt))
    , m_sendEmailCode(std::move(deps.sendEmailCode))
    , m_verifyEmailCode(std::move(deps.verifyEmailCode))
    , m_clock(deps.clock ? std::move(deps.clock) : Clock::live())
    , m_sourceStore(deps.sourceStore)
    , m_defaults(std::move(deps.defaults))
    , m_home(std::move(deps.home))
    , m_currentUserID(std::move(deps.currentUserID))
    , m_fileExists(deps.fileExists ? std::move(deps.fileExists)
                                   : FileProbe([](const QString& path) { return QFileInfo::exists(path); }))
    , m_localCodeFile(std::move(deps.localCodeFile))
    , m_startGmailHandoff(std::move(deps.startGmailHandoff))
    , m_appDelegate(std::move(deps.appDelegate))
    , m_syncDiscoveryConsent(std::move(deps.syncDiscoveryConsent))
    , m_onComplete(std::move(onComplete))
{
    // Only a change of the verification counts, never the value it starts with.
    m_lastVerified = m_mobile->isVerified();
    connect(m_mobile.get(), &MobileVerification::changed, this, &SetupWizardModel::mobileChanged);
    // Each published status carries the Gmail accounts, the current one first.
    adoptGmailAccounts();
    // Connected after the first adoption above, so accounts already known at construction are in
    // the draft without waiting for a signal.
    connect(m_auth, &AuthManager::changed, this, &SetupWizardModel::adoptGmailAccounts);
    if (m_engine) {
        // Records the starting state before listening. Otherwise a session that was already signed
        // in would count as new, and its later end could be missed, because engineChanged reacts
        // to differences only.
        m_lastSignedIn = m_engine->isAuthenticated();
        connect(m_engine, &EngineClient::changed, this, &SetupWizardModel::engineChanged);
    }
    // Passing the wizard as context ends this connection with it, so the lambda cannot run on a
    // destroyed object.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationBecameActive();
    });
}

SetupWizardModel::~SetupWizardModel()
{
    // Nothing listens any more; only the request and the poll are ended.
    blockSignals(true);
    // Runs while the members still exist: it calls the stored cancel callback and the permissions
    // object, and may reset the sign-in status, whose signal is blocked by now.
    viewDisappeared();
}

// MARK: step texts

QString SetupWizardModel::progressLabel(int step)
{
    if (step == 0)
        return QStringLiteral("Welcome");
    // Any other index shows the last step.
    const int number = step >= 1 && step <= kNumberedSteps ? step : kNumberedSteps;
    // Step 3 reads "Step 3 of 5"; an index of 7 or -1 reads "Step 5 of 5".
    return QStringLiteral("Step %1 of %2").arg(number).arg(kNumberedSteps);
}

QString SetupWizardModel::stepTitle(int step, bool diskAccessGated)
{
    switch (step) {
    case 0:
        return QStringLiteral("Nembry");
    case 1:
        return QStringLiteral("Sign in");
    case 2:
        return QStringLiteral("Verify your mobile number");
    case 3:
        // Without the gate the step only tells what Nembry reads, and is named for that.
        return diskAccessGated ? QStringLiteral("Allow Full Disk Access") : QStringLiteral("Your messages and history");
    case 4:
        return QStringLiteral("Choose the apps Nembry uses");
    default:
        return QStringLiteral("Your privacy");
    }
}

QString SetupWizardModel::stepSubtitle(int step, bool diskAccessGated, bool codesByEmail)
{
    switch (step) {
    case 0:
        return QStringLiteral(
            "Nembry reads your messages and receipts to map the people in your life and learn what you "
            "buy. Content is sent over an encrypted connection and stored encrypted at rest; the cloud "
            "processes it to build your graph and purchase history. Deleting your account erases "
            "everything we store.");
    case 1:
        if (!codesByEmail)
            return QStringLiteral("Sign in with a one-time code. There's no password to remember.");
        return QStringLiteral("We'll email you a one-time code. There's no password to remember.");
    case 2:
        return (codesByEmail ? QStringLiteral("Verify your own mobile number with an SMS code")
                             : QStringLiteral("Verify your own mobile number with a one-time code"))
               + QStringLiteral(" so Nembry can match your contact details. "
                                "This also lets you text Nembry from this number. Discovery is explained separately in "
                                "the Privacy step.");
    case 3:
        if (!diskAccessGated)
            return QStringLiteral("Nothing to allow on this computer: Nembry reads only the apps you choose next.");
        return platformDisplayName()
               + QStringLiteral(" needs this permission for your messages and local history. You\u2019ll choose which "
                                "apps to use next.");
    case 4:
        return QStringLiteral(
            "Apps are preselected for a new account. Untick any you don\u2019t want to use. Nothing is "
            "read for a new account until you continue. Nembry reads every conversation in the sources "
            "you select. Each source syncs over an encrypted connection and is sealed at rest, and "
            "deleting your account erases everything we store.");
    default:
        return QStringLiteral(
            "Discovery is reciprocal \u2014 you only see people who also see you. What has synced stays "
            "until you delete your account.");
    }
}

// MARK: settings

void SetupWizardModel::writeSetting(const char* name, const QJsonValue& value)
{
    // An unchanged value is neither written nor announced, so callers such as goTo can store the
    // same step repeatedly at no cost.
    if (m_defaults->value(key(name)) == value)
        return;
    m_defaults->set(key(name), value);
    emit changed();
}

int SetupWizardModel::savedStep() const
{
    // A missing value reads as 0, the welcome step, which restoreProgress takes as a set-up not
    // yet begun.
    return int(m_defaults->integerValue(key(kSavedStepKey)).value_or(0));
}

void SetupWizardModel::setSavedStep(int step)
{
    writeSetting(kSavedStepKey, QJsonValue(qint64(step)));
}

int SetupWizardModel::savedStepVersion() const
{
    // A missing version reads as 0, which marks a saved step that still uses the older numbering.
    return int(m_defaults->integerValue(key(kSavedStepVersionKey)).value_or(0));
}

void SetupWizardModel::setSavedStepVersion(int version)
{
    writeSetting(kSavedStepVersionKey, QJsonValue(qint64(version)));
}

bool SetupWizardModel::openedDiskSettings() const
{
    return m_defaults->boolValue(key(kOpenedDiskSettingsKey)).value_or(false);
}

void SetupWizardModel::setOpenedDiskSettings(bool opened)
{
    writeSetting(kOpenedDiskSettingsKey, QJsonValue(opened));
}

bool SetupWizardModel::launchAtLoginPref() const
{
    return m_defaults->boolValue(key(kLaunchAtLoginEnabledKey)).value_or(true);
}

void SetupWizardModel::setLaunchAtLoginPref(bool on)
{
    writeSetting(kLaunchAtLoginEnabledKey, QJsonValue(on));
}

// MARK: view state

void SetupWizardModel::setEmail(const QString& email)
{
    assign(m_email, email);
}

void SetupWizardModel::setVerificationCode(const QString& code)
{
    // A different code withdraws the earlier attempt to verify, so a half-typed new code is not
    // judged as too short. The flag is cleared before the assignment because that emits
    // `changed()`, and listeners should already see it cleared.
    if (code != m_verificationCode)
        m_codeAsked = false;
    assign(m_verificationCode, code);
}

void SetupWizardModel::setAuthStatus(const AuthStatus& status)
{
    assign(m_authStatus, status);
}

void SetupWizardModel::setResendDeadline(const QString& normalisedEmail, const QDateTime& deadline)
{
    // An address without an entry compares as an invalid time, so setting an invalid deadline for
    // an unknown address adds nothing.
    if (m_resendDeadlines.value(normalisedEmail) == deadline)
        return;
    m_resendDeadlines.insert(normalisedEmail, deadline);
    emit changed();
}

void SetupWizardModel::setCodeError(const std::optional<QString>& message)
{
    assign(m_codeError, message);
}

void SetupWizardModel::setSourceDraft(const SourceChoiceDraft& draft)
{
    assign(m_sourceDraft, draft);
}

void SetupWizardModel::setSourceLoad(const SourceChoiceLoad& load)
{
    assign(m_sourceLoad, load);
}

void SetupWizardModel::setSavingSources(bool saving)
{
    assign(m_savingSources, saving);
}

// MARK: derived

bool SetupWizardModel::canContinue() const
{
    // Steps 0, 3 and 5 can always continue. Step 3 does so even without access, because its button
    // then opens the system settings or relaunches instead of moving on.
    switch (m_currentStep) {
    case 1:
        return m_authStatus.is(AuthStatus::Case::authenticated);
    case 2:
        return m_mobile->isVerified();
    case 4:
        // Both reads must have succeeded before a save is allowed; while either is pending or has
        // failed the button stays off, so choices are not saved over a state that was never
        // loaded. A save in progress blocks a second one.
        return !m_savingSources && m_sourceLoad.savedChoice == true && m_sourceLoad.gmailAccounts == true;
    default:
        return true;
    }
}

QString SetupWizardModel::continueLabel() const
{
    if (m_currentStep != 3)
        return QStringLiteral("Continue");
    return diskAccessFace().continueLabel;
}

SetupWizardModel::DiskAccessFace SetupWizardModel::diskAccessFace() const
{
    if (!m_permissions->fullDiskAccessGated())
        return DiskAccessFace::ungated();
    return DiskAccessFace::of(openedDiskSettings(), m_permissions->fullDiskAccessGranted());
}

// MARK: operations

void SetupWizardModel::recheckDiskAccess()
{
    probePermissions();
}

void SetupWizardModel::probePermissions()
{
    // Stores a fresh probe result. The decisions in goTo and resumeSavedStep read this stored
    // value, so it has to be renewed before they rely on it.
    m_permissions->setFullDiskAccessGranted(m_permissions->probe(m_home()));
    m_permissions->refreshNotificationStatus();
}

// Moves to the requested step or to the earliest one whose condition is unmet, then stores the
// step actually shown. For example, a request for 4 with an unverified number ends at 2; with a
// verified number but neither access nor a skip it ends at 3. Step 5 is not held back by disk
// access here.
void SetupWizardModel::goTo(int requested)
{
    int step = requested;
    if (step >= 3 && !m_mobile->isVerified())
        step = 2;
    // A new id on every move makes replies to a load started by an earlier visit stale. It is
    // drawn before the load further down begins.
    m_sourceLoadID = QUuid::createUuid();
    probePermissions();
    if (step == 4 && !m_permissions->fullDiskAccessGranted() && !m_skippedDiskAccess)
        step = 3;
    // Showing step 3 withdraws an earlier skip, so the user has to allow access or skip again to
    // reach step 4.
    if (step == 3)
        m_skippedDiskAccess = false;
    m_currentStep = step;
    setSavedStep(step);
    // Polling stops on every move and restarts only for the two steps that depend on permissions,
    // so it does not go on behind the others.
    m_permissions->stopPolling();
    m_sourcesError.reset();
    if (step == 3 || step == 4)
        m_permissions->startPolling();
    // Each visit to step 4 begins with an empty draft and a new load, so ticks left unsaved on an
    // earlier visit are dropped.
    if (step == 4) {
        m_sourceDraft = SourceChoiceDraft();
        loadSourceChoices();
    }
    emit changed();
}

// Performs the main button's action for the current step. It checks the conditions itself rather
// than trusting the button state, so a call at the wrong moment on step 1 or 2 does nothing.
void SetupWizardModel::handleContinue()
{
    switch (m_currentStep) {
    case 0:
        goTo(1);
        break;
    case 1:
        if (!m_authStatus.is(AuthStatus::Case::authenticated))
            return;
        // Ends any e-mail request still in flight before leaving the step; the authenticated
        // status itself is left as it is. The number is requested before step 2 shows.
        cancelEmailAttempt();
        m_mobile->load();
        goTo(2);
        break;
    case 2:
        if (m_mobile->isVerified())
            goTo(3);
        break;
    case 3:
        if (openedDiskSettings()) {
            // Access granted in the settings only counts after a restart.
            setSavedStep(4);
            // Cleared before the relaunch. If access is still missing afterwards, the next press
            // opens the settings again instead of relaunching in a loop.
            setOpenedDiskSettings(false);
            m_permissions->relaunch();
        } else if (m_permissions->probe(m_home())) {
            goTo(4);
        } else {
            // The flag and the step are stored before the settings open, so the progress is kept
            // even if the app is closed while the user is there. The next press of the button then
            // takes the relaunch branch.
            setOpenedDiskSettings(true);
            setSavedStep(4);
            m_permissions->openFullDiskAccessSettings();
        }
        break;
    case 4:
        // Does not move on by itself: the save ends in finishSourceSave, which goes to step 5 on
        // success.
        saveSourceChoices();
        break;
    default:
        finishSetup();
        break;
    }
}

// Goes back one step through goTo, so its conditions apply here too. From step 5 without disk
// access, the user returns to 4 if the skip still holds and to 3 otherwise. On step 0 nothing
// happens.
void SetupWizardModel::goBack()
{
    if (m_currentStep == 1) {
        cancelEmailAttempt();
        goTo(0);
    } else if (m_currentStep >= 2 && m_currentStep <= 5) {
        goTo(m_currentStep - 1);
    }
}

void SetupWizardModel::skipDiskAccess()
{
    // Must be set before the move, or goTo would send the request for step 4 straight back to step
    // 3.
    m_skippedDiskAccess = true;
    goTo(4);
}

void SetupWizardModel::finishSourceSave(const std::optional<QString>& error)
{
    // The saving flag falls on failure too, so the user can try again. On success goTo clears the
    // error and moves on; on failure the wizard stays put and keeps the message.
    m_savingSources = false;
    m_sourcesError = error;
    emit changed();
    if (!error)
        goTo(5);
}

std::optional<QString> SetupWizardModel::sessionNotice() const
{
    if (!m_engine || m_engine->isAuthenticated() || m_currentStep > 1)
        return std::nullopt;
    const SessionEnd end = m_engine->signedOutReason();
    if (!SignInPrompt::worthTelling(end))
        return std::nullopt;
    return SignInPrompt::of(end).sentence;
}

// Needs an engine. The sign-in state and permissions are read first because the choice of starting
// step depends on both.
void SetupWizardModel::restoreProgress()
{
    m_engine->loadAuthState();
    probePermissions();
    // With access in place no relaunch is pending, so the button on step 3 leads on to step 4.
    if (m_permissions->fullDiskAccessGranted())
        setOpenedDiskSettings(false);
    const bool signedIn = m_engine->isAuthenticated();
    if (signedIn) {
        if (const std::optional<QString>& address = m_engine->signedInEmail())
            m_email = *address;
        m_authStatus = AuthStatus::authenticated();
        emit changed();
    }

    // Saved steps from before the mobile step was added move up by one, once.
    int saved = savedStep();
    // For example, an old 4 becomes 5, while 0 and 1 keep their meaning. An old 5 becomes 6, which
    // resumeSavedStep later clamps to 5. Writing the version below stops a second shift at the
    // next start.
    if (savedStepVersion() <= 0 && saved >= 2)
        saved += 1;
    setSavedStepVersion(1);

    if (signedIn) {
        goTo(2);
        // goTo has just stored 2 over the earlier progress, so the real value is put back. Without
        // this, resumeSavedStep would find nothing to resume after the number is verified.
        setSavedStep(std::max(saved, 2));
        m_mobile->load();
        // The store outlives the wizard, so its reply may come after the wizard is gone; the weak
        // pointer turns that reply into a no-op.
        const QPointer<SetupWizardModel> self(this);
        m_sourceStore->refresh([self](const std::optional<SourceSettings>& settings) {
            if (self)
                self->checkRecordedChoices(settings);
        });
    } else {
        // Signed out, any earlier progress leads to the sign-in step, and goTo stores 1 in place
        // of the old step.
        goTo(saved > 0 ? 1 : 0);
    }
}

void SetupWizardModel::checkRecordedChoices(const std::optional<SourceSettings>& settings)
{
    // Acts on step 5 alone, since earlier steps still lead through the app choice. Without
    // settings nothing is known about a recorded choice, so the wizard stays where it is.
    if (!m_engine->isAuthenticated() || !settings || settings->recorded || m_currentStep < 5)
        return;
    goTo(m_permissions->fullDiskAccessGranted() ? 4 : 3);
}

void SetupWizardModel::resumeSavedStep()
{
    // Does nothing unless the wizard waits on step 2 with progress beyond it. A number verified
    // for the first time has a saved step of 2, so the user presses Continue instead.
    if (m_currentStep != 2 || !m_mobile->isVerified() || savedStep() < 3)
        return;
    const int saved = std::clamp(savedStep(), 0, 5);
    if (!m_engine->isAuthenticated()) {
        goTo(1);
    } else if (!m_permissions->fullDiskAccessGranted()) {
        // A skip is not stored across launches: a user who skipped access and reached step 5
        // resumes at step 3, and goTo then stores 3.
        goTo(3);
    } else if (const std::optional<SourceSettings> settings = m_sourceStore->settings();
               settings && !settings->recorded) {
        goTo(4);
    } else {
        goTo(std::max(saved, 3));
    }
}

void SetupWizardModel::cancelEmailAttempt()
{
    // Drops the request first, then returns the status to where the user can act again. With the
    // reply gone, a status left at sending or verifying would never end. Other statuses are kept.
    if (m_cancelEmailClientAttempt)
        m_cancelEmailClientAttempt();
    if (m_authStatus.is(AuthStatus::Case::sending))
        setAuthStatus(AuthStatus::notStarted());
    else if (m_authStatus.is(AuthStatus::Case::verifying))
        setAuthStatus(AuthStatus::magicLinkSent());
}

void SetupWizardModel::viewDisappeared()
{
    cancelEmailAttempt();
    m_permissions->stopPolling();
}

void SetupWizardModel::applicationBecameActive()
{
    // Picks up a permission the user changed in the system settings before returning to the app.
    if (m_currentStep == 3 || m_currentStep == 4)
        probePermissions();
}

// MARK: reactions

void SetupWizardModel::mobileChanged()
{
    // A number that could not be read may mean the session ended under the step: the engine looks again now rather
    // than at its next tick, so the step does not blame the connection.
    if (m_engine && m_currentStep == 2 && !m_mobile->busy()
        && m_mobile->error() == MobileVerification::kCheckFailedMessage)
        m_engine->noticeSessionChange();
    // The mobile model signals other changes as well, such as loading or errors; only a flip of
    // the verified state goes further. `changed()` is emitted before resuming, as resuming may
    // change the step.
    const bool verified = m_mobile->isVerified();
    if (verified == m_lastVerified)
        return;
    m_lastVerified = verified;
    emit changed();
    if (verified)
        resumeSavedStep();
}

void SetupWizardModel::engineChanged()
{
    const bool signedIn = m_engine->isAuthenticated();
    if (signedIn == m_lastSignedIn)
        return;
    m_lastSignedIn = signedIn;
    // A new sign-in is only recorded here; step 1 moves on through handleContinue.
    if (signedIn)
        return;
    // The sign-in is forgotten before the move, so step 1 does not open showing the ended session
    // as complete, which would also let Continue through.
    forgetEndedSignIn();
    if (m_currentStep >= 2)
        goTo(1);
}

void SetupWizardModel::forgetEndedSignIn()
{
    // A sign-in still under way, with a code being sent or typed, is left alone. The e-mail
    // address is kept in every case, so the user need not type it again.
    if (!m_authStatus.is(AuthStatus::Case::authenticated))
        return;
    setVerificationCode(QString());
    setCodeError(std::nullopt);
    setAuthStatus(AuthStatus::notStarted());
}

void SetupWizardModel::adoptGmailAccounts()
{
    // Works on a copy so that the setter can compare old and new; `changed()` is emitted only when
    // the accounts really alter the draft.
    SourceChoiceDraft draft = m_sourceDraft;
    draft.adopt(m_auth->gmailAccounts(), false);
    setSourceDraft(draft);
}

} // namespace orvane
