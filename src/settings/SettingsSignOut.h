#pragma once

#include "account/SettingsAccountActions.h"

#include "platform/gui/AlertPresenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

#include <expected>
#include <functional>
#include <optional>

class QWidget;

namespace orvane {

class AppActions;
class EngineClient;
struct ExecutorOrderRecord;

// Signing out from the settings window's account footer. Unless the application runs in the "graph"
// environment, the account's Link wallet is taken down first; when that fails or an earlier Link
// authorization was left in doubt the user reviews it before anything else happens. Then the server
// session is revoked (best effort) and the local session removed. GUI thread only.
class SettingsSignOut : public QObject {
    Q_OBJECT
public:
    using Completion = SettingsAccountActions::Completion;

    // Approved purchases not ended yet: orders the shopping agent is placing, spends that wait for the user's answer
    // in Link, and ones Link let go of without saying whether it approved them, still being checked on.
    struct OrdersUnderWay {
        int placing = 0;
        int awaitingLink = 0;
        int checking = 0;
        bool operator==(const OrdersUnderWay&) const = default;

        // As the account's records keep them.
        static OrdersUnderWay of(const QList<ExecutorOrderRecord>& records);
    };

    struct Deps {
        std::function<QString()> environmentName;
        // The folder of the Link authorization markers.
        std::function<QString()> configDirectory;
        // The signed-in account's id, from the session file.
        std::function<std::optional<QString>()> signedInAccount;
        // The account side of the sign-out for the account it began with: the Link wallet disconnect, heard back
        // once.
        std::function<void(EngineClient&, const std::optional<QString>& account, Completion)> signOut;
        // The server's revocation of the session; true when it succeeded.
        std::function<void(EngineClient&, std::function<void(bool)>)> signOutOnServer;
        // Answers once on the GUI thread, when the account's keyring items are gone too.
        std::function<void(EngineClient&, AppActions*, const std::optional<QString>& account,
                           SettingsAccountActions::SignOutCompletion)>
            signOutLocally;
        // A sign-out under way, kept until it ends so that one cut short is finished at the next start.
        std::function<void(const std::optional<QString>& account, bool linkDisconnected)> recordPendingSignOut;
        std::function<void()> forgetPendingSignOut;
        // What signing out turns off that the user set up: a Link wallet connected for this computer, as the servers
        // hold it (answered once; without an answer in time, as this computer holds it), checkout in Chrome, and
        // with it the login codes texted to the user's phone.
        std::function<void(EngineClient&, const std::optional<QString>& account, std::function<void(bool)>)>
            linkConnected;
        std::function<bool(const std::optional<QString>& account)> checkoutInChromeOn;
        std::function<bool(const std::optional<QString>& account)> loginCodesOn;
        // The account's approved purchases still under way, which go on while it is signed out.
        std::function<OrdersUnderWay(const std::optional<QString>& account)> ordersUnderWay;
        // An agent Link wallet command, run off the GUI thread; heard back once on it.
        std::function<void(const QString& word, const std::optional<QString>& userID, Completion)> runLinkWalletCommand;
        std::function<void(bool)> setAccountTeardownInProgress;
        // Opens the setup wizard, where the user signs in; nothing without an application delegate.
        std::function<void()> showOnboarding;
        // The operating-system account's full name and login name.
        std::function<QString()> fullName;
        std::function<QString()> loginName;

        static Deps live();
    };

    static constexpr const char* kGraphEnvironment = "graph";
    static constexpr const char* kConfirmTitle = "Sign out?";
    static constexpr const char* kConfirmMessage = "You'll need to sign in again to use cloud features.";
    static constexpr const char* kReviewTitle = "Link connection needs review";
    static constexpr const char* kReviewFallback = "Link authorization may have been interrupted.";
    static constexpr const char* kReviewAdvice =
        " Signing out removes local Link access. If Link still shows Nembry connected for this computer, revoke that "
        "connection in Link.";
    static constexpr const char* kMarkerFound = "A Link authorization was interrupted.";
    static constexpr const char* kSessionEnded =
        "Your session has ended, so Link couldn't be disconnected from your account.";
    static constexpr const char* kAlsoLink =
        " Signing out also disconnects Link on this computer; connect it again after you sign in.";
    // How long the question waits for the servers to say whether Link is connected.
    static constexpr std::chrono::milliseconds kLinkAnswerWait{2000};
    static constexpr const char* kRemovedInLink = "I removed it in Link";
    static constexpr const char* kTryAgain = "Try again";
    static constexpr const char* kSignOutAnyway = "Sign out anyway";
    static constexpr const char* kRevokeFailedLog =
        "[Orvane] sign-out: session revoke failed; clearing local state anyway";

    // `window`: the settings window the alerts sit on (none: application-modal).
    SettingsSignOut(EngineClient& engine, AppActions* appDelegate, Deps deps = Deps::live(), QWidget* window = nullptr,
                    QObject* parent = nullptr);

    EngineClient& engine() const { return m_engine; }
    void setWindow(QWidget* window) { m_window = window; }

    // The view state; `changed()` follows every real change.
    bool showSignOut() const { return m_showSignOut; }
    bool showForceSignOut() const { return m_showForceSignOut; }
    const std::optional<QString>& signOutError() const { return m_signOutError; }
    bool isSigningOut() const { return m_isSigningOut; }

    // The footer's action: the confirmation when signed in, the setup wizard when not.
    void accountButtonPressed();
    void beginSignOut();
    // After the Link wallet disconnect; `failed` is true when it did not go through.
    void finishSignOut(const std::optional<SettingsAccountActions::FlowError>& error, bool failed);
    void revokeSession();
    void sessionRevoked(bool succeeded);
    void completeLocalSignOut();
    // The review alert's three answers.
    void signOutAnyway();
    void confirmRemovedInLink();
    void cancelLinkReview();

    // The full name without surrounding spaces and tabs, else the login name.
    QString deviceUserName() const;

    // The review alert's first button: "I removed it in Link" while a marker says an authorization was left in
    // doubt, "Try again" otherwise, none once the session has ended (nothing could be tried again without one).
    enum class ReviewFirst { removedInLink, tryAgain, none };

    // The review alert's message, and its first button as it would be built now.
    QString reviewMessage() const;
    ReviewFirst reviewFirstButton() const;
    // The confirmation's message: what signing out asks of the user, the orders under way that go on without it, and
    // what it turns off on this computer.
    QString confirmationMessage() const;
    // " Nembry is placing an order you approved, and signing out doesn't stop it. Sign in again …"; empty for none.
    static QString ordersUnderWaySentence(const OrdersUnderWay& orders);
    // " Signing out also disconnects Link on this computer and turns off …": what of these is on; empty for none.
    static QString turnsOffSentence(bool link, bool chrome, bool loginCodes);

    // "Sign out?" with `message`: Cancel, then the destructive Sign out.
    static Alert confirmationAlert(const QString& message = QString::fromUtf8(kConfirmMessage));
    // "Link connection needs review" with `message`, its first button as `first` says, "Sign out anyway" and
    // "Cancel".
    static Alert reviewAlert(const QString& message, ReviewFirst first);

signals:
    void changed();

private:
    void setShowSignOut(bool on);
    void setShowForceSignOut(bool on);
    void setSignOutError(const std::optional<QString>& error);
    void setSigningOut(bool on);
    void authenticationMayHaveChanged();
    // The attempt is over (signed out, or the review cancelled): its account and session state go.
    void endAttempt();
    // Alerts run from a fresh turn of the event loop, never inside a completion.
    void presentAlertLater();
    void presentPendingAlert();
    void presentConfirmation();
    void presentReview();
    QWidget* alertWindow() const;

    EngineClient& m_engine;
    QPointer<AppActions> m_appDelegate;
    Deps m_deps;
    QPointer<QWidget> m_window;
    bool m_wasAuthenticated = false;
    bool m_showSignOut = false;
    bool m_showForceSignOut = false;
    std::optional<QString> m_signOutError;
    bool m_isSigningOut = false;
    // The account the attempt began with; kept through the review, so a session the servers end meanwhile still
    // signs out the account it was.
    std::optional<QString> m_account;
    // The session ended during the attempt: nothing can be tried again with it.
    bool m_sessionEnded = false;
    bool m_alertPending = false;
    bool m_alertOpen = false;
    // The question waits for the servers' word on Link; what they said, for the question.
    bool m_askingLink = false;
    bool m_linkInQuestion = false;
};

} // namespace orvane
