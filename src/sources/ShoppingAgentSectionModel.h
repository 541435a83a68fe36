#pragma once

#include "sources/OutreachSectionModel.h"
#include "sources/ShoppingAgentSetup.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;
class SourcesTabState;

namespace PurchaseLinkDelivery {
class Service;
}

// The Sources page's shopping agent section: the switch that sets the agent up on this computer for the signed-in
// account, the login-code switch, and (through `outreach()`) the Craigslist area. Reads and writes the page state's
// five shopping-agent fields; every operation reads the signed-in user afresh. GUI thread only; what touches the
// keyring (the set-up's teardown, the host state, the stored key) runs on the keychain thread, and the page shows its
// outcome when it is back.
class ShoppingAgentSectionModel : public QObject {
    Q_OBJECT
public:
    using EnrollReply = std::function<void(DeviceKeyEnrollmentResult)>;
    using SetupReply = std::function<void(ShoppingAgentSetup::SetupResult)>;
    struct Deps {
        // The signed-in user, the defaults, the executable the Chrome helper sits beside and the relay file's folder;
        // the live set-up calls below run with these too.
        ShoppingAgentSetup::Dependencies setup;
        // Registers this computer's purchase key with the server.
        std::function<void(EnrollReply)> enrollPurchaseDeviceKey;
        std::function<void(const DeviceKeyEnrollmentResult& registered, const QString& userID, const QString& hostPath,
                           SetupReply)>
            didEnroll;
        // These four touch the keyring: they run on the keychain thread.
        std::function<bool()> teardown;
        // The user id of the host state in the keychain.
        std::function<std::optional<QString>()> currentState;
        std::function<bool(const QString& userID, bool enabled)> setLoginCodes;
        std::function<std::optional<PurchaseKeyEnrollment>(const QString& userID)> storedEnrollment;
        // Writes the relay file and answers whether it now says "enabled" for the user.
        std::function<bool(const QString& userID, bool enabled, const std::optional<QString>& deviceID,
                           const QString& folder)>
            syncRelay;
        // `enabled` of the agent's status, false on failure.
        std::function<void(std::function<void(bool)>)> fetchStatus;
        std::function<void()> fetchOutreach;
        OutreachSectionModel::Deps outreach;
        // Whether a phone is in reach, the one the codes are texted to; none: never.
        PurchaseLinkDelivery::Service* texting = nullptr;

        static Deps live(EngineClient& engine,
                         const ShoppingAgentSetup::Dependencies& setup = ShoppingAgentSetup::Dependencies::live());
    };

    static constexpr const char* kSectionTitle = "Shopping agent";
    static constexpr const char* kChromeTitle = "Check out in Chrome";
    static constexpr const char* kChromeDetail =
        "After you approve a purchase in Link, Nembry's Chrome extension fills your saved checkout details and the "
        "one-time Link card from this computer and places the order. The card never reaches our servers.";
    static constexpr const char* kLoginCodesTitle = "Use login codes texted to your phone during checkout";
    static constexpr const char* kLoginCodesDetail =
        "When a store texts a sign-in code to your phone during a checkout you approved, Nembry picks it up through "
        "KDE Connect and fills it in automatically, only into that store's page in Chrome. You're told afterwards.";
    // Shown in place of the detail while no phone is in reach.
    static constexpr const char* kLoginCodesUnavailable =
        "Pair your phone with KDE Connect to use the sign-in codes stores text to it.";

    static constexpr const char* kTurnOnFailed = "Couldn't turn on the shopping agent. Try again.";
    static constexpr const char* kTeardownPending =
        "Off, but its details are still on this computer. Nembry will remove them when it next can.";
    static constexpr const char* kRelayFileNotOff =
        "Login codes could not be turned off: this computer would not change Nembry's settings file. Try again.";
    static constexpr const char* kRelayFileNotOn =
        "Login codes could not be turned on: this computer would not write Nembry's settings file. Try again.";
    static constexpr const char* kHostStateNotOn = "Login codes could not be turned on: this computer would not "
                                                   "update the shopping agent's settings. Try again.";
    static constexpr const char* kHostStateNotOff = "Login codes are off, but this computer would not update the "
                                                    "shopping agent's settings. Quit and reopen Nembry to finish.";

    ShoppingAgentSectionModel(SourcesTabState& state, Deps deps, QObject* parent = nullptr);

    SourcesTabState& state() const { return m_state; }
    OutreachSectionModel& outreach() const { return *m_outreach; }

    // What the section shows, from the page state and the engine's offer of outreach.
    bool showsChromeBlock() const;
    bool showsLoginCodes() const;
    bool showsOutreach() const;
    bool isPresent() const;
    // Whether a phone was in reach when last asked: without one the login-code switch shows off and can't be turned
    // on, and the stored choice waits. Never waits itself; a new answer arrives as `changed`.
    bool loginCodesAvailable();

    // Re-reads both switches, then asks, without waiting, for the agent's status, the outreach list and the area.
    void loadShoppingAgentState();
    // The "Check out in Chrome" switch.
    void setShoppingAgent(bool on);
    // The login-code switch.
    void setOtpRelay(bool on);

signals:
    // `loginCodesAvailable` changed.
    void changed();

private:
    void turnOn();
    void turnOff();
    void finishTurningOn(const ShoppingAgentSetup::SetupResult& result);
    std::shared_ptr<Defaults> defaults() const;
    bool agentKeyOn(const QString& userID) const;

    SourcesTabState& m_state;
    Deps m_deps;
    OutreachSectionModel* m_outreach;
};

} // namespace orvane
