#pragma once

#include "HostState.h"
#include "commerce/CommerceShippingProfile.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "platform/core/Keychain.h"
#include "sources/ShoppingAgentKeys.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// Leaves on this computer what the browser's native host needs to check out for the signed-in user: the host state
// item in the login keychain, the browser manifests and the relay file. `refresh` and `didEnroll` are called on the
// GUI thread and do their keyring work on the keychain thread (KeychainQueue); every other operation that reads or
// writes the keyring runs there, never on the GUI thread, where a locked keyring's prompt would freeze the windows.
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

using ShippingLoad = RequestOutcome<std::optional<CommerceShippingProfile>>;

// What the set-up reads and writes besides the engine client; `live()` for the application.
struct Dependencies {
    // The signed-in user id, read afresh from the session file.
    std::function<std::optional<QString>()> signedInUserID;
    std::function<std::shared_ptr<Defaults>()> defaults;
    // Where the host state goes; empty is the user's login keychain.
    KeychainRef keychain;
    // GET of the saved checkout details through `engine`; the completion runs on the GUI thread.
    std::function<void(EngineClient& engine, std::function<void(ShippingLoad)> completion)> loadShipping;
    // This computer's stored purchase key for the user and audience, registered or not.
    std::function<std::optional<PurchaseKeyEnrollment>(const QUuid& userID, const QString& audience)>
        purchaseKeyEnrollment;
    // The relay file's folder.
    std::function<QString()> configDirectory;
    // Every browser manifest path.
    std::function<QStringList()> manifestPaths;
    // The application's own executable (may be unknown).
    std::function<std::optional<QString>()> executablePath;
    std::function<QString()> apiBaseURL;
    std::function<QString()> agentKeychainService;
    std::function<bool()> isQASidecar;
    std::function<void(const QString& line)> systemLog;

    static Dependencies live();
};

// Stores a host state; may fail with the reason as log lines show it.
using Writer = std::function<std::expected<void, QString>(const HostState& state)>;

// Bumped first by every `updateProfile`: a set-up that loaded the profile before sees that its copy is stale.
qint64 profileGeneration();

// The Chrome helper next to the resolved executable, only when it is an executable file.
std::optional<QString> helperExecutableURL(const std::optional<QString>& executablePath);

// The state the host reads: lower-cased user, the API base URL without its outer slashes, the relay switch.
HostState hostState(const QString& userID, const std::optional<CommerceShippingProfile>& profile,
                    const std::optional<PurchaseKeyEnrollment>& enrollment,
                    const Dependencies& deps = Dependencies::live());

// The enrollment of this computer's stored purchase key for the user; none for a non-UUID id, no key or an error.
std::optional<PurchaseKeyEnrollment> storedEnrollment(const QString& userID,
                                                      const Dependencies& deps = Dependencies::live());

// The `user_id` of the stored host state; none when absent, unreadable or undecodable.
std::optional<QString> currentState(const Dependencies& deps = Dependencies::live());

// Re-establishes the set-up for the signed-in user, or tears it down when it no longer applies.
void refresh(EngineClient& engine, const Dependencies& deps = Dependencies::live());

// Finishes turning the agent on once this computer's purchase key was registered. Completes exactly once, in a
// later GUI turn: a failed registration unchanged (nothing loaded), `signedOut` when the user changed meanwhile,
// `installFailed` when the checkout details changed meanwhile or a write failed (then everything is torn down).
void didEnroll(const DeviceKeyEnrollmentResult& registered, const QString& userID, const QString& hostPath,
               EngineClient& engine, std::function<void(SetupResult)> completion,
               const Dependencies& deps = Dependencies::live());

// Writes the host state trusting `hostPath`, installs the manifests and hands the relay switch to the agent. What
// was written before a failure stays.
std::expected<void, QString> apply(const HostState& state, const QString& hostPath,
                                   const Dependencies& deps = Dependencies::live());

// Writes the manifest pointing at `hostPath` into every manifest path.
std::expected<void, QString> install(const QString& hostPath, const Dependencies& deps = Dependencies::live());

// Removes the relay file, the manifests and the host state item; true when nothing is left behind.
bool teardown(const Dependencies& deps = Dependencies::live());

// Hands new checkout details (none after a removal) to the host. False only when stale details may be left.
bool updateProfile(const std::optional<CommerceShippingProfile>& profile,
                   const Dependencies& deps = Dependencies::live());
// The same from the GUI thread: the details count as changed at once, the host gets them in the keyring's order, and
// `completion` hears the answer on the GUI thread.
void updateProfile(const std::optional<CommerceShippingProfile>& profile, std::function<void(bool)> completion,
                   const Dependencies& deps = Dependencies::live());
// `updateProfile` without counting a change: the keyring's half.
bool handOnProfile(const std::optional<CommerceShippingProfile>& profile,
                   const Dependencies& deps = Dependencies::live());

// Rewrites the stored state's enrollment (and relay switch) when it is this user's; true when rewritten.
bool updateEnrollment(const std::optional<QString>& userID, const std::optional<PurchaseKeyEnrollment>& enrollment,
                      const Writer& write = {}, const Dependencies& deps = Dependencies::live());

// Rewrites only the stored state's login-code switch when it is this user's; true when rewritten.
bool setLoginCodes(const std::optional<QString>& userID, bool enabled, const Writer& write = {},
                   const Dependencies& deps = Dependencies::live());

} // namespace orvane::ShoppingAgentSetup
