#pragma once

#include "account/SettingsAccountActions.h"
#include "agent/LinkVerificationPrompt.h"
#include "session/RequestOutcome.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

class SourcesTabModel;
class SourcesTabState;
struct SourcesTabFields;

// What the Stripe Link row holds on its right.
struct LinkRowControl {
    enum class Kind {
        hidden,        // no row at all
        disconnect,    // this computer holds a grant or a device id
        showLinkCode,  // a verification step is held and its run still goes
        connectLink,   // the wallet may be connected here
        otherComputer, // connected from another computer: only a note
    };
    Kind kind = Kind::hidden;
    bool enabled = true;

    bool operator==(const LinkRowControl&) const = default;
};

// The row's control for the page's fields; `linkWalletRunning` says whether the manager's Link wallet run is still
// going, and is asked only while a prompt is held.
LinkRowControl linkRowControl(const SourcesTabFields& fields, const std::function<bool()>& linkWalletRunning);

// The Stripe Link rows of the "Commerce memory" card: connecting the wallet on this computer, showing the Link code
// again while a connection waits for it, disconnecting, and clearing the warning an interrupted authorization left.
// Every outcome ends in the page's `linkWalletError`. GUI thread only.
class LinkWalletSectionModel : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<std::optional<QString>()> currentUserID;
        // True when no Link card clean-up of the account is left unfinished, finishing one first. Touches the
        // keyring: runs on the keychain thread.
        std::function<bool(const QString& userID)> linkCardCleanupSettled;
        // Removes the account's saved one-time Link cards, in the keyring's order.
        std::function<void(const QString& userID)> cleanUpLinkCards;
        // The cloud's record of a new connection attempt: none on success.
        std::function<void(std::function<void(std::optional<RequestError>)>)> announceConnect;
        // The feature-migration manager's Link wallet run, its last failure and its children.
        std::function<void(std::function<void(const LinkVerificationPrompt&)> onPrompt, bool inlinePrompt,
                           std::function<void()> onFinish)>
            startLinkWalletConnect;
        std::function<std::optional<QString>()> linkWalletFailureMessage;
        std::function<bool()> linkWalletRunning;
        std::function<bool()> linkSpendRunning;
        std::function<void(const LinkVerificationPrompt&)> showLinkVerificationPrompt;
        std::function<void(const std::optional<QString>& userID, SettingsAccountActions::Completion)>
            disconnectLinkWallet;
        // Removes the account's interrupted-authorization markers; true when none is left.
        std::function<bool(const std::optional<QString>& userID)> clearAuthorizationUncertain;
        // The page's status refresh.
        std::function<void()> refresh;

        // The session, the shared manager, the page's engine and refresh, the standard defaults and this
        // computer's folders.
        static Deps live(SourcesTabModel& page);
    };

    static constexpr const char* kTitle = "Stripe Link";
    static constexpr const char* kDetail = "Connect Link on this computer for future purchases. Payment details stay "
                                           "in Link; this computer stores only the connection grant in the keyring.";
    // Beside Disconnect: what is, not what to do.
    static constexpr const char* kConnectedDetail =
        "Link is connected on this computer for your purchases. Payment details stay in Link; this computer stores "
        "only the connection grant in the keyring.";
    static constexpr const char* kDisconnect = "Disconnect";
    static constexpr const char* kShowLinkCode = "Show Link code";
    static constexpr const char* kConnectLink = "Connect Link";
    static constexpr const char* kOtherComputer = "Disconnect on the computer holding the Link grant";
    static constexpr const char* kInterrupted =
        "A Link authorization was interrupted. If Link shows Nembry connected for this computer, remove that "
        "connection in Link before reconnecting.";
    static constexpr const char* kRemovedIt = "I removed it in Link";
    static constexpr const char* kClearFailed = "Couldn't clear the Link warning on this computer. Try again.";

    LinkWalletSectionModel(SourcesTabState& state, Deps deps, QObject* parent = nullptr);

    SourcesTabState& state() const { return m_state; }
    LinkRowControl control() const;

    void connectLink();
    void disconnectLink();
    void showLinkCode(const LinkVerificationPrompt& prompt);
    void clearLinkAuthorizationWarning();
    // The two callbacks of a connect run.
    void receiveLinkPrompt(const LinkVerificationPrompt& prompt);
    void finishLinkConnect();

private:
    void connectAnswered(const std::optional<RequestError>& error);
    void setError(const std::optional<QString>& error);

    SourcesTabState& m_state;
    Deps m_deps;
};

} // namespace orvane
