#pragma once

#include "account/AuthManager.h"
#include "platform/gui/AlertPresenter.h"
#include "sources/SpotlightBuyShortcut.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Defaults;
class SourcesTabState;

namespace PurchaseLinkDelivery {
class Service;
}

// One address of the receipts block.
struct ReceiptLine {
    QString email;
    bool live = false;
    std::optional<QString> ending; // after a paused address

    bool operator==(const ReceiptLine&) const = default;
};

// Which Gmail accounts feed receipts and orders into the purchase memory, as the card says it.
struct ReceiptsBlock {
    enum class Kind {
        quiet, // no account: a muted line
        error, // accounts, none feeding commerce: an error line
        list,  // a heading (an error line while all are paused), then a line per address
    };
    Kind kind = Kind::quiet;
    QString text; // the line, or the list's heading
    bool headingIsError = false;
    QList<ReceiptLine> lines; // the active addresses, then the paused ones, each in the account list's order

    bool operator==(const ReceiptsBlock&) const = default;
};

ReceiptsBlock receiptsBlock(const QList<GmailAccountState>& accounts, bool gmailConnectAvailable);

// The caption under the texting address: whether the address is one of the user's own from the contact card, or not a
// phone number at all.
QString contactCardCaption(bool contactsAuthorized, const QStringList& meCardHandles, const QString& handle);

// The "Commerce memory" card below the Link rows: the receipts block, the two notification switches, texting purchase
// links to the user's own phone, and the desktop's buy shortcut. Keeps `texting` and `meCardHandles` of the page for
// the signed-in account. GUI thread only.
class CommerceMemorySectionModel : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<std::optional<QString>()> currentUserID;
        // Where the notification switches are kept.
        std::shared_ptr<Defaults> defaults;
        // The per-account texting settings and the Me card; its contacts are `Contacts::current()`.
        PurchaseLinkDelivery::Service* texting = nullptr;
        std::function<void(SpotlightBuyShortcut::Completion)> installShortcut;
        // The desktop whose buy shortcut the row offers.
        std::function<SpotlightBuyShortcut::Desktop()> desktop;

        // The session, the page's engine's defaults, the shared delivery service, this session's desktop and the
        // real shortcut.
        static Deps live(SourcesTabState& state);
    };

    static constexpr const char* kNoGmailConnectable =
        "Connect a Gmail account above to enable commerce receipt memory.";
    static constexpr const char* kNoGmail = "Receipt memory comes from Gmail, which isn't available yet.";
    static constexpr const char* kNoneFeeding = "No account is feeding commerce. Turn on \u201cCommerce\u201d for a "
                                                "Gmail account above to extract receipts and orders.";
    static constexpr const char* kReceiptsFrom = "Receipts and orders from:";
    static constexpr const char* kPausedReconnect =
        "Receipts are paused. Reconnect Gmail above to keep extracting orders.";
    static constexpr const char* kPaused = "Receipts are paused.";
    static constexpr const char* kPausedUntilReconnect = "Paused until you reconnect Gmail";
    static constexpr const char* kPausedLine = "Paused";

    static constexpr const char* kAskTitle = "Notify me about new things to buy";
    static constexpr const char* kAskDetail =
        "On by default. When someone asks you to buy something, or you note it yourself, Nembry notifies you within "
        "a couple of minutes: one notification, or one digest for several (max 3/day, 8 AM\u201310 PM).";
    static constexpr const char* kRestockTitle = "Reorder notifications";
    static constexpr const char* kRestockDetail =
        "Beta, off by default. When a recurring purchase looks due, Nembry notifies you (max 3/day, 8 AM\u201310 PM). "
        "Off keeps the cart badge on Nembry\u2019s tray icon without notifications.";
    static constexpr const char* kTextingTitle = "Text me purchase links";
    static constexpr const char* kTextingDetail =
        "Off by default. When you prepare a checkout here for something you asked for by texting yourself, or tap "
        "Send to my phone, Nembry texts the link to you from your phone, through KDE Connect. The link works once, for "
        "24 hours.";
    // Shown in place of the detail while no phone can be texted through.
    static constexpr const char* kTextingUnavailable = "Pair your phone with KDE Connect to text links to it.";
    static constexpr const char* kHandleTitle = "Your phone number";
    static constexpr const char* kHandlePlaceholder = "+1 555 123 4567";
    static constexpr const char* kOnContactCard = "From your contact card. Links go only here.";
    static constexpr const char* kNotOnContactCard =
        "This isn't on your contact card, so links go here only when you tap Send to my phone.";
    static constexpr const char* kAllowContacts =
        "Without an address book on this computer Nembry can't recognise your own number, so links go here only when "
        "you tap Send to my phone.";
    static constexpr const char* kPhoneNumbersOnly = "Texts go to phone numbers only. Enter your phone number.";
    static constexpr const char* kManualAlertTitle = "Add the shortcut manually";

    CommerceMemorySectionModel(SourcesTabState& state, Deps deps, QObject* parent = nullptr);

    SourcesTabState& state() const { return m_state; }
    ReceiptsBlock receipts() const;

    // Each stores its key only when the value changes.
    void setAskNotificationsEnabled(bool on);
    void setRestockNotificationsEnabled(bool on);

    // Brings `texting` and `meCardHandles` up to date for the signed-in account; `force` reads the Me card again
    // even when nothing changed.
    void loadTextingState(bool force);
    // Whether `texting` belongs to the signed-in account; when not, reloads it and answers false.
    bool isTextingAccountCurrent();
    void setTextingEnabled(bool on);
    // Why the typed handle is not kept (too long, a control, direction or invisible character); none when it is.
    std::optional<QString> handleProblem() const;
    // Kept as typed, stored trimmed; a handle with a problem is shown but not stored.
    void setTextingHandle(const QString& handle);
    void applyMeCardHandles(const QStringList& handles, const std::optional<QString>& account, bool fill);
    bool contactsAuthorized() const;
    QString contactCardCaption() const;
    // Whether a phone could be texted through when last asked: without one the switch shows off and cannot be turned
    // on. Never waits; a new answer arrives as `changed`.
    bool textingAvailable();

    // The buy shortcut's row for this desktop.
    SpotlightBuyShortcut::Card shortcutCard() const;
    // Installs the shortcut; a failure asks the user to build it by hand.
    void addToSpotlight();
    bool installingShortcut() const { return m_installing; }
    // What the last install added and how to use it; none before one succeeded.
    const std::optional<QString>& shortcutAdded() const { return m_shortcutAdded; }
    static Alert manualShortcutAlert(const SpotlightBuyShortcut::Failure& failure);

signals:
    // `installingShortcut`, `shortcutAdded` or `textingAvailable` changed.
    void changed();

private:
    // Asks for Contacts access off the GUI thread, reads the Me card with the answer and applies it here.
    void readMeCard(const std::optional<QString>& account, bool fill);

    SourcesTabState& m_state;
    Deps m_deps;
    bool m_installing = false;
    std::optional<QString> m_shortcutAdded;
};

} // namespace orvane
