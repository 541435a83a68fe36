#pragma once

#include "agent/LinkVerificationPrompt.h"
#include "commerce/CommerceShippingProfile.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace orvane {

class EngineClient;
class FeatureMigrationManager;

// One thing buying on this Mac needs once. Ordered, compared and sorted by raw value.
enum class PurchaseSetupStep : int {
    address = 0, // a shipping profile saved with the account
    chrome = 1,  // the browser extension takes executor jobs in Chrome
    link = 2,    // the Link wallet, switched on for the account, is connected for this Mac
};

inline constexpr std::array<PurchaseSetupStep, 3> kAllPurchaseSetupSteps{
    PurchaseSetupStep::address, PurchaseSetupStep::chrome, PurchaseSetupStep::link};

// The step of a raw value; none outside 0…2.
std::optional<PurchaseSetupStep> purchaseSetupStep(int rawValue);
int rawValue(PurchaseSetupStep step);
// Ascending by raw value; duplicates stay.
QList<PurchaseSetupStep> sortedSteps(QList<PurchaseSetupStep> steps);

// The one-time purchase set-up shown in a purchase block (address, Chrome helper, Link wallet).
struct PurchaseSetupState {
    QList<PurchaseSetupStep> plan;      // missing when the set-up opened, ascending
    QList<PurchaseSetupStep> remaining; // missing after the latest check, ascending; may hold a step not in `plan`
    bool busy = false;                  // an action runs; the others are ignored meanwhile
    std::optional<QString> message;
    CommerceShippingProfile address; // the form as typed
    std::optional<LinkVerificationPrompt> linkPrompt;

    // A new set-up's form: empty but for the country.
    static CommerceShippingProfile emptyAddress();

    // `plan` and `remaining` together, each step once, ascending.
    QList<PurchaseSetupStep> visibleSteps() const;
    // The seven required fields hold more than spaces and tabs; `address2` and `province` may be empty.
    bool addressComplete() const;
    // The sentence of the first field a store's checkout would turn down; none when the address can be saved.
    std::optional<QString> addressProblem() const;

    bool operator==(const PurchaseSetupState&) const = default;
};

// The set-up's check and the two actions that reach beyond the model. Each is called on the GUI thread and
// completes there exactly once.
struct PurchaseSetup {
    using Steps = std::optional<QList<PurchaseSetupStep>>;
    using PromptHandler = std::function<void(const LinkVerificationPrompt&)>;

    // The missing steps in any order (empty: nothing missing), or none when the check could not be made.
    std::function<void(bool chromeCheckout, std::function<void(Steps)> completion)> missing;
    // Saves the profile as the account's shipping profile; true on success.
    std::function<void(const CommerceShippingProfile& profile, std::function<void(bool)> completion)> saveAddress;
    // Connects the Link wallet for this Mac, prompting through `onPrompt` while it waits for the user; the
    // completion gets the failure sentence, or none once connected.
    std::function<void(PromptHandler onPrompt, std::function<void(std::optional<QString>)> completion)> connectLink;
    // Calls `ended` in `context` each time the Link connection child is gone and its run will not complete any more;
    // none: not watched.
    std::function<QMetaObject::Connection(QObject* context, std::function<void()> ended)> watchLinkChild;

    // What the set-up shows when connecting Link did not get going, or ended without a word.
    static const QString kConnectStartFailed; // "Couldn't start connecting Link. Try again."
    // How long the set-up waits for Link to connect.
    static constexpr std::chrono::seconds kLinkConnectWait{120};

    // What the production wiring talks to; tests build their own.
    struct Dependencies {
        EngineClient* client = nullptr;
        FeatureMigrationManager* featureMigration = nullptr;
        std::function<std::optional<QString>()> signedInUserID;
        // This Mac's Link wallet device id for the signed-in user.
        std::function<std::optional<QString>()> linkDeviceID;
        // No earlier Link card clean-up of the user is left unfinished (finishing one first). Touches the keyring: runs
        // on the keychain thread.
        std::function<bool(const QString& userID)> linkCardCleanupSettled;
        // Hands saved checkout details to this Mac's shopping agent; answers on the GUI thread once it has them.
        std::function<void(const std::optional<CommerceShippingProfile>&, std::function<void(bool)>)> updateProfile;

        // The shared client and manager, the session file, the standard defaults and the agent's home folder.
        static Dependencies live();
    };

    static PurchaseSetup live();
    static PurchaseSetup live(Dependencies dependencies);
};

// The folder the agent keeps its local data in (not created).
QString localDataFolder();

} // namespace orvane
