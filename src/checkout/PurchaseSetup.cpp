/*
 * Works out which one-time steps still stand between the user and a purchase, and runs the two
 * actions of saving an address and connecting Link. The value functions answer from a form and its
 * step lists alone, while PurchaseSetup::live fills a struct of callbacks that each hold a copy of
 * the Dependencies. A check sends one or three requests sharing one MissingCheck, and the last
 * reply to arrive produces the step list. Connecting Link is a strict chain: a signed-in user, the
 * earlier cards' clean-up on the keychain thread, the engine's request, then the manager's run;
 * the first failure ends it.
 */
#include "checkout/PurchaseSetup.h"

#include "account/LinkCardCleanup.h"
#include "agent/FeatureMigrationManager.h"
#include "checkout/LinkWalletDevice.h"
#include "commerce/CommerceShippingProfile.h"
#include "commerce/ShippingAddressRules.h"
#include "commerce/ShoppingAgentStatus.h"
#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "engine/LinkWalletStatus.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/text/Trim.h"
#include "platform/core/KeychainQueue.h"
#include "session/JwtClaims.h"
#include "sources/ShoppingAgentSetup.h"

#include <algorithm>
#include <memory>

namespace orvane {

const QString PurchaseSetup::kConnectStartFailed = QStringLiteral("Couldn't start connecting Link. Try again.");

namespace {

const QString kSignedOut = QStringLiteral("Sign in to Nembry first.");
const QString kDefaultCountry = QStringLiteral("US");

// The replies of one check. Every request is out before the first is looked at; the result is read in a fixed
// order once all are in.
struct MissingCheck {
    bool chromeCheckout = false;
    // Replies still to come. It is set before the first request goes out, so an early reply can't
    // bring it to zero while others are still unsent.
    int waiting = 0;
    std::optional<LinkWalletStatus> link;
    bool shippingFailed = false;
    bool profileSaved = false;
    std::optional<ShoppingAgentStatus> agent;
    std::function<void(PurchaseSetup::Steps)> completion;

    // Must run once for each request, failed ones included: a reply that skipped it would leave
    // the count above zero and the completion uncalled. With three requests the count goes 2, 1, 0
    // and the third reply completes, whichever it is.
    void arrived()
    {
        if (--waiting == 0)
            completion(steps());
    }

    PurchaseSetup::Steps steps() const
    {
        // A failed reply makes the whole check unknown rather than a step missing. The address and
        // agent replies count only for a Chrome checkout, since otherwise they weren't asked for.
        // Past this line `link` can be dereferenced, and `agent` too when `chromeCheckout` is set.
        if (!link || (chromeCheckout && (shippingFailed || !agent)))
            return std::nullopt;
        QList<PurchaseSetupStep> missing;
        if (chromeCheckout && !profileSaved)
            missing.append(PurchaseSetupStep::address);
        if (chromeCheckout && agent->extensionLeasing == false)
            missing.append(PurchaseSetupStep::chrome);
        // An account with Link switched off has nothing to connect, so it gets no step even when
        // this device isn't connected.
        if (link->enabled && !link->requested_device_connected)
            missing.append(PurchaseSetupStep::link);
        return missing;
    }
};

} // namespace

std::optional<PurchaseSetupStep> purchaseSetupStep(int rawValue)
{
    if (rawValue < 0 || rawValue >= int(kAllPurchaseSetupSteps.size()))
        return std::nullopt;
    // The raw value doubles as the index, which holds only while the array lists the steps in enum
    // order from 0 without gaps. Raw value 2 gives `link`; 3 and -1 were turned away above.
    return kAllPurchaseSetupSteps[std::size_t(rawValue)];
}

int rawValue(PurchaseSetupStep step)
{
    return static_cast<int>(step);
}

QList<PurchaseSetupStep> sortedSteps(QList<PurchaseSetupStep> steps)
{
    // Sorts the by-value parameter, so the caller's list keeps its order. A scoped enum compares
    // by its underlying number, which makes this the raw value order.
    std::ranges::sort(steps);
    return steps;
}

CommerceShippingProfile PurchaseSetupState::emptyAddress()
{
    CommerceShippingProfile address;
    address.country = kDefaultCountry;
    return address;
}

// Walks the fixed array instead of joining the two lists, which gives the order and drops
// duplicates in one pass: a plan of address and link with link and chrome remaining yields
// address, chrome, link.
QList<PurchaseSetupStep> PurchaseSetupState::visibleSteps() const
{
    QList<PurchaseSetupStep> visible;
    for (PurchaseSetupStep step : kAllPurchaseSetupSteps) {
        if (plan.contains(step) || remaining.contains(step))
            visible.append(step);
    }
    return visible;
}

bool PurchaseSetupState::addressComplete() const
{
    const QString* required[] = {&address.email, &address.firstName, &address.lastName, &address.address1,
                                 &address.city,  &address.country,   &address.zip};
    return std::ranges::all_of(required, [](const QString* field) { return !trimSpacesAndTabs(*field).isEmpty(); });
}

std::optional<QString> PurchaseSetupState::addressProblem() const
{
    const QList<ShippingAddressProblem> problems = shippingAddressProblems(address);
    // Copies the sentence out, as the list it came from ends with this call. The order in which
    // shippingAddressProblems reports decides which one is shown.
    return problems.isEmpty() ? std::nullopt : std::optional(problems.first().sentence);
}

PurchaseSetup::Dependencies PurchaseSetup::Dependencies::live()
{
    Dependencies dependencies;
    dependencies.client = &EngineClient::shared();
    dependencies.featureMigration = &FeatureMigrationManager::shared();
    // A function rather than a stored id: the session is read when an action starts, so signing in
    // or switching accounts after the set-up was built is noticed.
    dependencies.signedInUserID = [] { return currentSessionAccount(); };
    dependencies.linkDeviceID = [] { return linkWalletDeviceID(); };
    dependencies.linkCardCleanupSettled = [](const QString& userID) {
        // The `orvane::` is needed: inside this struct the bare name finds the data member being
        // assigned, not the free function.
        return orvane::linkCardCleanupSettled(userID, *Defaults::standard(), localDataFolder());
    };
    dependencies.updateProfile = [](const std::optional<CommerceShippingProfile>& profile,
                                    std::function<void(bool)> done) {
        ShoppingAgentSetup::updateProfile(profile, std::move(done));
    };
    return dependencies;
}

PurchaseSetup PurchaseSetup::live()
{
    return live(Dependencies::live());
}

// Every callback captures `deps` by value, so the returned struct doesn't depend on the argument.
// The client and the manager are plain pointers in it and must outlive the callbacks.
PurchaseSetup PurchaseSetup::live(Dependencies deps)
{
    PurchaseSetup setup;
    setup.missing = [deps](bool chromeCheckout, std::function<void(Steps)> completion) {
        // Shared by the reply handlers; the last one to be released frees it.
        auto check = std::make_shared<MissingCheck>();
        check->chromeCheckout = chromeCheckout;
        check->waiting = chromeCheckout ? 3 : 1;
        check->completion = std::move(completion);
        deps.client->fetchLinkWalletStatus(deps.linkDeviceID(), [check](RequestOutcome<LinkWalletStatus> outcome) {
            if (outcome)
                check->link = *outcome;
            check->arrived();
        });
        if (!chromeCheckout)
            return;
        // Two different outcomes are kept apart here: a failed request spoils the check, while a
        // successful reply without a profile means the address step is missing.
        deps.client->fetchShippingProfile([check](RequestOutcome<std::optional<CommerceShippingProfile>> outcome) {
            check->shippingFailed = !outcome;
            check->profileSaved = outcome && outcome->has_value();
            check->arrived();
        });
        deps.client->request<ShoppingAgentStatus>(QStringLiteral("GET"), QStringLiteral("/commerce/executor/status"),
                                                  std::nullopt, RequestTimeout::s10, true, {},
                                                  [check](RequestOutcome<ShoppingAgentStatus> outcome) {
                                                      if (outcome)
                                                          check->agent = *outcome;
                                                      check->arrived();
                                                  });
    };

    // Passes on the profile the server sent back, not the one typed. Once the account has it the
    // save counts as done, so the result of the agent's update is ignored and the completion still
    // gets true.
    setup.saveAddress = [deps](const CommerceShippingProfile& profile, std::function<void(bool)> completion) {
        deps.client->saveShippingProfileReply(
            profile, [deps, completion = std::move(completion)](std::optional<CommerceShippingProfile> saved) {
                if (!saved) {
                    completion(false);
                    return;
                }
                // The agent's copy first: the purchase may go on as soon as the completion runs.
                deps.updateProfile(saved, [completion](bool) { completion(true); });
            });
    };

    setup.connectLink = [deps](PromptHandler onPrompt, std::function<void(std::optional<QString>)> completion) {
        const std::optional<QString> userID = deps.signedInUserID();
        if (!userID) {
            completion(kSignedOut);
            return;
        }
        // The earlier cards live in the keyring: cleared on its thread first.
        KeychainQueue::shared().call<bool>(
            deps.client, QString::fromLatin1(KeychainPurpose::linkWallet),
            [settled = deps.linkCardCleanupSettled, user = *userID] { return settled(user); },
            [deps, onPrompt = std::move(onPrompt), completion = std::move(completion)](bool settled) {
                if (!settled) {
                    completion(FeatureMigrationManager::kCleanupFailureMessage);
                    return;
                }
                // Only success or failure of this request matters here; the reply's body isn't
                // read. The manager takes over the completion from here.
                deps.client->connectLinkWallet([deps, onPrompt, completion](RequestOutcome<QJsonObject> outcome) {
                    if (!outcome) {
                        completion(kConnectStartFailed);
                        return;
                    }
                    deps.featureMigration->connectLinkWalletReportingMessage(onPrompt, true, completion);
                });
            },
            KeychainQueue::Ask::again);
    };
    setup.watchLinkChild = [deps](QObject* context, std::function<void()> ended) {
        FeatureMigrationManager* manager = deps.featureMigration;
        // Without a manager there is no signal to follow, so the caller gets a default connection,
        // which tests as false.
        if (!manager)
            return QMetaObject::Connection();
        // With `context` as the receiver, Qt drops the connection when that object is destroyed.
        // The flag is read when the signal fires, not when the watch is set up.
        return QObject::connect(manager, &FeatureMigrationManager::linkWalletChildEnded, context,
                                [manager, ended = std::move(ended)] {
                                    // A run that still reports ends in its completion; one let go never will.
                                    if (!manager->linkWalletRunRequested)
                                        ended();
                                });
    };
    return setup;
}

QString localDataFolder()
{
    return agentHomeDirectory();
}

} // namespace orvane
