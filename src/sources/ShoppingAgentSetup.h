#pragma once

#include "commerce/CommerceShippingProfile.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "platform/Keychain.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orvane::ShoppingAgentSetup {

// Why turning the shopping agent on failed after (or before) the purchase key was registered.
enum class SetupError { signedOut, hostMissing, installFailed };

// The sentence the user reads.
QString description(SetupError error);
// The case name, as log lines show it.
QString name(SetupError error);

// A set-up ends in success, a `SetupError`, or the registration's own failure passed on unchanged.
using SetupFailure = std::variant<SetupError, DeviceKeyEnrollmentError>;
using SetupResult = std::expected<void, SetupFailure>;

// What the set-up reads and writes besides the engine client; `live()` for the application.
struct Dependencies {
    // The signed-in user id, read afresh from the session file.
    std::function<std::optional<QString>()> signedInUserID;
    std::function<std::shared_ptr<Defaults>()> defaults;
    // Where the host state goes; empty is the user's login keychain.
    KeychainRef keychain;
    // The application's own executable (may be unknown).
    std::function<std::optional<QString>()> executablePath;

    static Dependencies live();
};

// Bumped first by every `updateProfile`: a set-up that loaded the profile before sees that its copy is stale.
qint64 profileGeneration();

// The Chrome helper next to the resolved executable, only when it is an executable file.
std::optional<QString> helperExecutableURL(const std::optional<QString>& executablePath);

// Finishes turning the agent on once this computer's purchase key was registered: loads the saved shipping profile,
// then stores the host state (with the key's registered enrollment) trusting `hostPath`, installs the browser
// manifests and turns the account's agent switch on. A failed registration is handed on unchanged and nothing is
// loaded. Completes once, on the GUI thread: `signedOut` when the signed-in user changed meanwhile, `installFailed`
// when the profile changed meanwhile or a write failed (everything written is removed again).
void didEnroll(const DeviceKeyEnrollmentResult& registered, const QString& userID, const QString& hostPath,
               EngineClient& engine, std::function<void(SetupResult)> completion,
               const Dependencies& dependencies = Dependencies::live());

// Hands new checkout details (none after a removal) to this Mac's shopping agent: while the agent is on for the
// signed-in user, the profile in the native host's stored state is replaced. False only when the stored state
// could not be rewritten and may still hold the old details; the failure is logged.
bool updateProfile(const std::optional<CommerceShippingProfile>& profile);

} // namespace orvane::ShoppingAgentSetup
