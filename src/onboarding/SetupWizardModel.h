#pragma once

#include "account/MobileVerification.h"
#include "engine/EmailCodeSignInClient.h"
#include "engine/SourceSettings.h"
#include "onboarding/OnboardingSourceRows.h"
#include "platform/gui/PermissionsManager.h"
#include "settings/SuggestionTexts.h"
#include "sources/SourceChoiceDraft.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class AuthManager;
class Clock;
class Defaults;
class EngineClient;
class SourceSettingsStore;

// The first-run setup wizard without its widgets: which of the six steps shows, the rules for moving
// between them, the step saved across the relaunch that Full Disk Access needs, and the state the steps
// share. Everything runs on the GUI thread; `changed()` follows every change of the wizard's own state.
class SetupWizardModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kStepCount = 6;
    static constexpr const char* kSavedStepKey = "setupWizardLastStep";
    static constexpr const char* kSavedStepVersionKey = "setupWizardStepVersion";
    static constexpr const char* kOpenedDiskSettingsKey = "setupWizardOpenedDiskSettings";
    // How long a sent code holds back another one for the same address.
    static constexpr int kResendSeconds = 60;
    static constexpr const char* kWaitBeforeResending = "Use the code already sent, or wait before resending.";
    static constexpr const char* kSendFailedFallback = "Failed to send code. Check your network connection.";
    static constexpr const char* kVerifyFailedFallback = "Invalid verification code";

    // Where the e-mail sign-in stands.
    struct AuthStatus {
        enum class Case { error, notStarted, sending, magicLinkSent, verifying, authenticated };
        Case value = Case::notStarted;
        QString message; // `error` only

        static AuthStatus error(const QString& message) { return {Case::error, message}; }
        static AuthStatus notStarted() { return {Case::notStarted, {}}; }
        static AuthStatus sending() { return {Case::sending, {}}; }
        static AuthStatus magicLinkSent() { return {Case::magicLinkSent, {}}; }
        static AuthStatus verifying() { return {Case::verifying, {}}; }
        static AuthStatus authenticated() { return {Case::authenticated, {}}; }

        bool is(Case c) const { return value == c; }
        bool operator==(const AuthStatus&) const = default;
    };

    // Every text of the Full Disk Access step in one of its four faces.
    struct DiskAccessFace {
        QString continueLabel;
        bool skipShown = false;
        bool footnoteShown = false;
        QString appStatus; // the illustration's app row
        QString appStatusSymbol;
        QString firstTitle;
        QString firstDetail;
        QString secondTitle;
        QString secondDetail;
        QString statusSymbol;
        QString statusText;
        bool statusAllowed = false; // drawn in the success colour
        // False on a system without the gate: nothing to allow, no illustration, nothing to check again.
        bool gated = true;

        static DiskAccessFace of(bool openedDiskSettings, bool allowed);
        static DiskAccessFace ungated();
    };
    static constexpr const char* kIllustrationLabel =
        "Illustration of Nembry\u2019s Full Disk Access switch in the settings.";

    // Whether a file exists; the detect-only sources look for their local stores through it.
    using FileProbe = std::function<bool(const QString& path)>;

    // What the finish asks of the application delegate, when there is one.
    struct AppDelegateHooks {
        std::function<void()> syncLaunchAtLogin;
        std::function<void()> showGraph;
    };

    static constexpr const char* kNeedsDiskAccessMessage =
        "Some selected sources need Full Disk Access. Go Back to allow it, or untick those sources.";
    static constexpr const char* kLoadFailedMessage =
        "Couldn't load your current choices. Check your connection and try again.";
    static constexpr const char* kSkipNoticeNewAccount = "Full Disk Access was skipped. Choose your sources below; "
                                                         "local sources need access before you can continue.";
    static constexpr const char* kSkipNoticeRecorded = "Full Disk Access was skipped. Saved choices stay the same; "
                                                       "new local sources need access before you can continue.";

    // What the wizard works with. `permissions`, `mobile` and `suggestionTexts` become the wizard's own;
    // the rest belong to the application and outlive it.
    struct Deps {
        EngineClient* engine = nullptr;
        AuthManager* auth = nullptr;
        std::unique_ptr<PermissionsManager> permissions;
        std::unique_ptr<MobileVerification> mobile;
        std::unique_ptr<SuggestionTexts> suggestionTexts;
        // Drops the e-mail sign-in request in flight, so its reply reaches no one.
        std::function<void()> cancelEmailClientAttempt;
        // The e-mail sign-in client's two requests; each becomes the attempt in flight.
        std::function<void(const QString& email, EmailCodeSignInClient::Completion)> sendEmailCode;
        std::function<void(const QString& email, const QString& code, EmailCodeSignInClient::Completion)>
            verifyEmailCode;
        // Reply times for the resend deadlines; the live clock when none.
        std::shared_ptr<Clock> clock;
        SourceSettingsStore* sourceStore = nullptr;
        std::shared_ptr<Defaults> defaults;
        std::function<QString()> home;
        // The user id of the stored session, read afresh; none when signed out.
        std::function<std::optional<QString>()> currentUserID;
        // Existence of the detect-only sources' stores; the file system when none.
        FileProbe fileExists;
        // Opens the Gmail sign-in in the browser; the account manager's hand-off when none.
        std::function<void()> startGmailHandoff;
        // The application delegate's part of the finish; none when there is no delegate.
        std::function<std::optional<AppDelegateHooks>()> appDelegate;
        // Sends the accepted discovery consent; not waited for.
        std::function<void()> syncDiscoveryConsent;
        // Where the local engine leaves the codes it would send; none when the API is not the local engine.
        std::function<std::optional<QString>()> localCodeFile;

        // Everything over `engine`: the shared account manager, store and settings, new permissions,
        // a mobile model and a suggestion-texts model ("setup") on the live calls.
        static Deps live(EngineClient& engine);
    };

    SetupWizardModel(Deps deps, std::function<void()> onComplete, QObject* parent = nullptr);
    ~SetupWizardModel() override;

    // The header's progress: the welcome is no numbered step ("Welcome"); index n after it reads
    // "Step n of 5", as the welcome card numbers and counts the steps after it.
    static constexpr int kNumberedSteps = kStepCount - 1;
    static QString progressLabel(int step);
    // Any index but 0 to 4 has step 5's texts.
    // `diskAccessGated`: whether this system has a Full Disk Access gate (step 3 says so when it has none).
    // `codesByEmail`: whether the sign-in and number codes are e-mailed and texted; the local engine only writes them
    // down.
    static QString stepTitle(int step, bool diskAccessGated = true);
    static QString stepSubtitle(int step, bool diskAccessGated = true, bool codesByEmail = true);

    // --- Shared and own objects. ---
    EngineClient& engine() const { return *m_engine; }
    AuthManager& auth() const { return *m_auth; }
    PermissionsManager& permissions() const { return *m_permissions; }
    MobileVerification& mobile() const { return *m_mobile; }
    SuggestionTexts* suggestionTexts() const { return m_suggestionTexts.get(); }
    SourceSettingsStore& sourceStore() const { return *m_sourceStore; }
    Defaults& defaults() const { return *m_defaults; }
    QString home() const { return m_home(); }
    std::optional<QString> currentUserID() const { return m_currentUserID(); }

    // --- Settings, kept across launches. ---
    int savedStep() const;
    void setSavedStep(int step);
    int savedStepVersion() const;
    void setSavedStepVersion(int version);
    bool openedDiskSettings() const;
    void setOpenedDiskSettings(bool opened);
    bool launchAtLoginPref() const;
    void setLaunchAtLoginPref(bool on);

    // --- View state. ---
    int currentStep() const { return m_currentStep; }
    bool skippedDiskAccess() const { return m_skippedDiskAccess; }
    const QString& email() const { return m_email; }
    void setEmail(const QString& email);
    const QString& verificationCode() const { return m_verificationCode; }
    void setVerificationCode(const QString& code);
    const AuthStatus& authStatus() const { return m_authStatus; }
    void setAuthStatus(const AuthStatus& status);
    // Per normalised address, the time before which no new code is asked for.
    const QHash<QString, QDateTime>& resendDeadlines() const { return m_resendDeadlines; }
    void setResendDeadline(const QString& normalisedEmail, const QDateTime& deadline);
    const std::optional<QString>& codeError() const { return m_codeError; }
    void setCodeError(const std::optional<QString>& message);
    const SourceChoiceDraft& sourceDraft() const { return m_sourceDraft; }
    void setSourceDraft(const SourceChoiceDraft& draft);
    const SourceChoiceLoad& sourceLoad() const { return m_sourceLoad; }
    void setSourceLoad(const SourceChoiceLoad& load);
    // Replies of an app-choice load that carry another id are ignored.
    const QUuid& sourceLoadID() const { return m_sourceLoadID; }
    bool savingSources() const { return m_savingSources; }
    void setSavingSources(bool saving);
    const std::optional<QString>& sourcesError() const { return m_sourcesError; }
    const std::function<void()>& onComplete() const { return m_onComplete; }

    // --- Derived. ---
    bool canContinue() const;
    QString continueLabel() const;
    // Before the user is signed in: why the set-up opened when the last session ended by itself (the servers ended
    // it, its file could not be read, a sign-out was cut short); none for a first start or a plain sign-out.
    std::optional<QString> sessionNotice() const;
    DiskAccessFace diskAccessFace() const;

    // The address as requests carry it: trimmed of white space and line breaks, lower-cased.
    static QString normalisedEmail(const QString& raw);
    // Not empty and holding "@"; judged on the text as typed.
    static bool looksLikeEmail(const QString& raw);

    // Where to find a code the local engine stood in for sending, by e-mail or by text; none unless the API is the
    // local engine.
    enum class CodeKind { email, text };
    std::optional<QString> localCodeNote(CodeKind kind) const;
    // 6 to 10 characters, each an ASCII digit.
    static bool isValidCode(const QString& code);
    // Whole seconds left before `deadline`, rounded down, never below 1; none once it has passed.
    static std::optional<int> secondsLeft(const QDateTime& now, const QDateTime& deadline);
    static QString sendButtonLabel(std::optional<int> secondsLeft);
    static QString resendButtonLabel(std::optional<int> secondsLeft);

    bool emailLooksValid() const { return looksLikeEmail(m_email); }
    // The code as typed, without the blanks a paste brings around it, is valid.
    bool isCodeValid() const;
    // What is wrong with the code as typed (letters, too many digits; too few once the user tried to verify it), said
    // under the code entry; none while it may still become a code.
    std::optional<QString> codeProblem() const;
    // The deadline kept for the normalised address, or the distant past.
    QDateTime currentResendDeadline() const;
    // Counting down: now is before the current deadline.
    std::optional<int> resendSecondsLeft() const;
    QDateTime now() const;

    // --- Operations. ---
    // The one way to change steps.
    void goTo(int requested);
    void handleContinue();
    void goBack();
    void skipDiskAccess();
    // The end of an app-choice save: with no message the wizard moves on.
    void finishSourceSave(const std::optional<QString>& error);
    // Opening: sign-in state, saved step and where to start.
    void restoreProgress();
    // The store's answer after opening: a later step without a recorded choice goes back to the choice.
    void checkRecordedChoices(const std::optional<SourceSettings>& settings);
    // A verified number after a relaunch: on to the step the user had reached.
    void resumeSavedStep();
    // Forgets the e-mail request in flight: sending starts over, verifying returns to the code entry.
    void cancelEmailAttempt();
    // The e-mail step.
    void sendCode();
    void verifyCode();
    void useDifferentEmail();
    void enterExistingCode();
    // "Check again": a fresh probe, then the notification status.
    void recheckDiskAccess();

    // The app-choices and finishing steps.
    void loadSourceChoices();
    void gmailAccountsLoaded(bool ok, const QUuid& token);
    void savedChoicesLoaded(const std::optional<SourceSettings>& settings, const QUuid& token);
    void applyNewAccountPreselection();
    bool isPreselectionCandidate(const OnboardingSourceRows::Row& row, bool diskAccess) const;
    // A row's switch: on while any key it stands for is on; a write sets them all, marked edited.
    bool sourceBinding(const QString& rowKey) const;
    void setSourceBinding(const QString& rowKey, bool on);
    void saveSourceChoices();
    // Carries out one Gmail change of a save and reports once whether it went through.
    void runGmailStep(const GmailStep& step, std::function<void(bool ok)> completion);
    void finishSetup();

    // --- The app-choices step as shown. ---
    // The rows of this edition; Gmail only when it can be connected.
    QList<OnboardingSourceRows::Row> sourceRows() const;
    bool bothLoadsSucceeded() const;
    // The store holds settings that record no choice yet.
    bool accountIsNew() const;
    // A detect-only source's local store exists under the home folder; other sources count as present.
    bool isRowPresent(const OnboardingSourceRows::Row& row) const;
    // The row's app has no counterpart on this computer: it says so, and is off.
    bool isRowAbsentHere(const OnboardingSourceRows::Row& row) const;
    bool isRowCheckboxEnabled(const OnboardingSourceRows::Row& row) const;
    bool contactsChoiceShown() const;
    // The address book is this desktop's (Evolution Data Server): matching names can be switched on only where it is,
    // and off always.
    bool contactsPresentHere() const;
    bool isContactsCheckboxEnabled() const;
    // Under "Match names using my contacts": what it reads, or that there is nothing here to read.
    QString contactsChoiceDetail() const;
    // What the step says about a skipped Full Disk Access; none when nothing was skipped or access is there now.
    std::optional<QString> skipNotice() const;
    // The load failure block shows: no save message and one of the reads failed.
    bool loadFailureShown() const;

    // The view went away: no request or permission poll outlives it.
    void viewDisappeared();
    // The application became active: steps 3 and 4 look at the permissions again.
    void applicationBecameActive();

signals:
    void changed();

private:
    // A fresh Full Disk Access probe into the permissions, and the notification status.
    void probePermissions();
    void writeSetting(const char* name, const QJsonValue& value);
    void mobileChanged();
    // The engine's sign-in state moved: a session that ended takes the wizard back to the e-mail field.
    void engineChanged();
    // Nobody is signed in: a sign-in shown as done is forgotten and no later step stays on screen.
    void forgetEndedSignIn();
    void codeSent(const QString& normalised, const std::expected<void, QString>& reply);
    void codeVerified(const std::expected<void, QString>& reply);
    void adoptGmailAccounts();
    template <class T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    EngineClient* m_engine;
    AuthManager* m_auth;
    std::unique_ptr<PermissionsManager> m_permissions;
    std::unique_ptr<MobileVerification> m_mobile;
    std::unique_ptr<SuggestionTexts> m_suggestionTexts;
    std::function<void()> m_cancelEmailClientAttempt;
    std::function<void(const QString&, EmailCodeSignInClient::Completion)> m_sendEmailCode;
    std::function<void(const QString&, const QString&, EmailCodeSignInClient::Completion)> m_verifyEmailCode;
    std::shared_ptr<Clock> m_clock;
    SourceSettingsStore* m_sourceStore;
    std::shared_ptr<Defaults> m_defaults;
    std::function<QString()> m_home;
    std::function<std::optional<QString>()> m_currentUserID;
    FileProbe m_fileExists;
    std::function<std::optional<QString>()> m_localCodeFile;
    std::function<void()> m_startGmailHandoff;
    std::function<std::optional<AppDelegateHooks>()> m_appDelegate;
    std::function<void()> m_syncDiscoveryConsent;

    int m_currentStep = 0;
    bool m_skippedDiskAccess = false;
    QString m_email;
    QString m_verificationCode;
    // Return or Verify was pressed on the code now typed.
    bool m_codeAsked = false;
    AuthStatus m_authStatus;
    QHash<QString, QDateTime> m_resendDeadlines;
    std::optional<QString> m_codeError;
    SourceChoiceDraft m_sourceDraft;
    SourceChoiceLoad m_sourceLoad;
    QUuid m_sourceLoadID = QUuid::createUuid();
    bool m_savingSources = false;
    std::optional<QString> m_sourcesError;
    std::function<void()> m_onComplete;

    // The last value of the mobile model's verification seen, for reacting to changes only.
    bool m_lastVerified = false;
    // The engine's sign-in state last seen, for reacting to changes only.
    bool m_lastSignedIn = false;
};

} // namespace orvane
