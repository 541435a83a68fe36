/*
 * Turns the two shopping agent switches into changes to the stored defaults, the keychain's host
 * state and the relay file, and puts the outcome in the page state. Loading fills the switches
 * from the defaults at once and lets the server's answer follow. Turning the agent on runs through
 * key registration and then the set-up, and the page shows it as on only after both succeed.
 * Turning it off, or moving the login-code switch, changes page and defaults first, then queues
 * the keyring work, whose reply reports or corrects a failure.
 */
#include "sources/ShoppingAgentSectionModel.h"

#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "platform/core/KeychainQueue.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "sources/OtpOffers.h"
#include "sources/SourcesTabState.h"

#include <QPointer>

namespace orvane {

namespace {

// Must give the same key as `switchKey` in the set-up: `didEnroll` stores the choice under that
// one and `turnOff` removes it under this one. Lower-casing keeps one key per account however its
// id is written.
QString sectionAgentKey(const QString& userID)
{
    return QLatin1String(kShoppingAgentEnabledKeyPrefix) + userID.toLower();
}

QString sectionRelayKey(const QString& userID)
{
    return QLatin1String(OtpOffers::kRelayEnabledPrefix) + userID.toLower();
}

} // namespace

// The functions hold the engine by plain pointer and `setup` by copy, so the engine must outlive
// the returned value and whatever model it is given to, while `setup` need not.
ShoppingAgentSectionModel::Deps ShoppingAgentSectionModel::Deps::live(EngineClient& engine,
                                                                      const ShoppingAgentSetup::Dependencies& setup)
{
    Deps deps;
    deps.setup = setup;
    EngineClient* client = &engine;
    deps.enrollPurchaseDeviceKey = [client](EnrollReply reply) { client->enrollPurchaseDeviceKey(std::move(reply)); };
    deps.didEnroll = [client, setup](const DeviceKeyEnrollmentResult& registered, const QString& userID,
                                     const QString& hostPath, SetupReply reply) {
        ShoppingAgentSetup::didEnroll(registered, userID, hostPath, *client, std::move(reply), setup);
    };
    deps.teardown = [setup] { return ShoppingAgentSetup::teardown(setup); };
    deps.currentState = [setup] { return ShoppingAgentSetup::currentState(setup); };
    // The empty writer makes the set-up use its own, which here writes the keychain item alone;
    // `setOtpRelay` brings the relay file up to date itself.
    deps.setLoginCodes = [setup](const QString& userID, bool enabled) {
        return ShoppingAgentSetup::setLoginCodes(userID, enabled, {}, setup);
    };
    deps.storedEnrollment = [setup](const QString& userID) {
        return ShoppingAgentSetup::storedEnrollment(userID, setup);
    };
    deps.syncRelay = [](const QString& userID, bool enabled, const std::optional<QString>& deviceID,
                        const QString& folder) { return OtpOffers::syncRelay(userID, enabled, deviceID, folder); };
    deps.fetchStatus = [client](std::function<void(bool)> reply) {
        client->fetchShoppingAgentStatus(std::move(reply));
    };
    deps.fetchOutreach = [client] { client->fetchOutreach(); };
    deps.outreach = OutreachSectionModel::Deps::live(engine);
    deps.texting = &PurchaseLinkDelivery::shared();
    return deps;
}

// `m_outreach` is built from `m_deps.outreach`, not from the parameter, which has been moved from
// by then; so `m_deps` has to stay declared before it in the class.
ShoppingAgentSectionModel::ShoppingAgentSectionModel(SourcesTabState& state, Deps deps, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_deps(std::move(deps))
    , m_outreach(new OutreachSectionModel(state, m_deps.outreach, this))
{
    if (m_deps.texting)
        connect(m_deps.texting, &PurchaseLinkDelivery::Service::textingAvailabilityChanged, this,
                &ShoppingAgentSectionModel::changed);
}

// An agent that is already on keeps its switch on the page even when the server no longer offers
// it; otherwise the user would have no way here to turn it off.
bool ShoppingAgentSectionModel::showsChromeBlock() const
{
    return m_state.fields().shoppingAgentAvailable || m_state.fields().shoppingAgentOn;
}

bool ShoppingAgentSectionModel::showsLoginCodes() const
{
    return m_state.fields().shoppingAgentOn;
}

bool ShoppingAgentSectionModel::showsOutreach() const
{
    return m_state.engine().contactSellerAvailable();
}

bool ShoppingAgentSectionModel::isPresent() const
{
    return showsChromeBlock() || showsOutreach();
}

bool ShoppingAgentSectionModel::loginCodesAvailable()
{
    return m_deps.texting && m_deps.texting->textingAvailable();
}

std::shared_ptr<Defaults> ShoppingAgentSectionModel::defaults() const
{
    return m_deps.setup.defaults();
}

// No store and no stored value both read as off; only a stored true counts as on.
bool ShoppingAgentSectionModel::agentKeyOn(const QString& userID) const
{
    const std::shared_ptr<Defaults> store = defaults();
    return store && store->boolValue(sectionAgentKey(userID)) == true;
}

// The two switches are right as soon as this returns. `shoppingAgentAvailable` keeps its earlier
// value until the status reply comes, so the Chrome block can appear or go later.
void ShoppingAgentSectionModel::loadShoppingAgentState()
{
    using F = SourcesTabFields;
    const std::optional<QString> userID = m_deps.setup.signedInUserID();
    m_state.set(&F::shoppingAgentOn, userID && agentKeyOn(*userID));
    const std::shared_ptr<Defaults> store = defaults();
    m_state.set(&F::otpRelayOn, store && OtpOffers::isRelayEnabled(m_deps.setup.signedInUserID(), *store));
    // Asks afresh when the last answer is old.
    (void)loginCodesAvailable();

    QPointer<ShoppingAgentSectionModel> self(this);
    // Taken before the request is sent, so that a reply meant for the previous account is dropped
    // and does not decide what the next account sees.
    const AccountGuard guard = AccountGuard::ofUser(m_deps.setup.signedInUserID);
    m_deps.fetchStatus([self, guard](bool enabled) {
        if (self && guard.holds())
            self->m_state.set(&F::shoppingAgentAvailable, enabled);
    });
    m_deps.fetchOutreach();
    m_outreach->loadArea();
}

void ShoppingAgentSectionModel::setShoppingAgent(bool on)
{
    if (on)
        turnOn();
    else
        turnOff();
}

// Checks what can be known locally, then registers the device key, then hands the result to
// `didEnroll`. Once busy is set, each way out has to clear it, through `finishTurningOn` or
// `endedByAccountChange`; a path that did neither would leave the switch disabled.
void ShoppingAgentSectionModel::turnOn()
{
    using F = SourcesTabFields;
    // The switch is disabled meanwhile; a second turn-on must not start another registration.
    if (m_state.fields().shoppingAgentBusy)
        return;
    m_state.set(&F::shoppingAgentError, std::optional<QString>());
    m_state.set(&F::shoppingAgentBusy, true);

    const std::optional<QString> userID = m_deps.setup.signedInUserID();
    if (!userID) {
        finishTurningOn(std::unexpected(ShoppingAgentSetup::SetupFailure(ShoppingAgentSetup::SetupError::signedOut)));
        return;
    }
    // Looked up before the registration, so a computer without the helper fails here and no key is
    // registered for it.
    const std::optional<QString> hostPath = ShoppingAgentSetup::helperExecutableURL(m_deps.setup.executablePath());
    if (!hostPath) {
        finishTurningOn(std::unexpected(ShoppingAgentSetup::SetupFailure(ShoppingAgentSetup::SetupError::hostMissing)));
        return;
    }
    QPointer<ShoppingAgentSectionModel> self(this);
    const AccountGuard guard = AccountGuard::ofUser(m_deps.setup.signedInUserID);
    // After an account change the switch only stops being busy: the new account's load tells what it shows.
    const auto endedByAccountChange = [self, guard] {
        // Uses `self` unchecked, so callers test `self` first in the same condition. It also has
        // an effect: when it answers true it has already cleared busy, and the caller only
        // returns.
        if (guard.holds())
            return false;
        self->m_state.set(&SourcesTabFields::shoppingAgentBusy, false);
        return true;
    };
    m_deps.enrollPurchaseDeviceKey(
        [self, userID = *userID, hostPath = *hostPath, endedByAccountChange](DeviceKeyEnrollmentResult registered) {
            if (!self || endedByAccountChange())
                return;
            // A failed registration is passed on as well; `didEnroll` turns it into a failed
            // result, so both kinds of failure reach the page through the one reply.
            self->m_deps.didEnroll(registered, userID, hostPath,
                                   [self, endedByAccountChange](ShoppingAgentSetup::SetupResult result) {
                                       if (self && !endedByAccountChange())
                                           self->finishTurningOn(result);
                                   });
        });
}

// Touches the page only. On success `didEnroll` has stored the account's choice by now, so the
// page and a later load agree.
void ShoppingAgentSectionModel::finishTurningOn(const ShoppingAgentSetup::SetupResult& result)
{
    using F = SourcesTabFields;
    m_state.set(&F::shoppingAgentBusy, false);
    m_state.set(&F::shoppingAgentOn, result.has_value());
    if (result)
        return;
    // The set-up's own errors have a text each. The other kind of failure, a registration error,
    // has none for the user and gets the general one.
    const auto* setupError = std::get_if<ShoppingAgentSetup::SetupError>(&result.error());
    m_state.set(&F::shoppingAgentError, std::optional<QString>(setupError ? ShoppingAgentSetup::description(*setupError)
                                                                          : QString::fromUtf8(kTurnOnFailed)));
}

// The switch goes off at once, whatever the keyring does afterwards. A failed removal does not
// turn it on again; it leaves a message and a pending flag.
void ShoppingAgentSectionModel::turnOff()
{
    using F = SourcesTabFields;
    m_state.set(&F::shoppingAgentError, std::optional<QString>());
    m_state.set(&F::shoppingAgentOn, false);

    const std::optional<QString> userID = m_deps.setup.signedInUserID();
    if (!userID || !agentKeyOn(*userID))
        return;
    const std::shared_ptr<Defaults> store = defaults();
    // Removed before the job is queued: a refresh or profile update that runs in between finds the
    // agent off and does not write the host state again.
    store->remove(sectionAgentKey(*userID));
    // Done in the keyring's order: the pending flag is the store's, so it is set there too.
    KeychainQueue::shared().call<bool>(
        this, QString::fromLatin1(KeychainPurpose::checkOutInChrome),
        [currentState = m_deps.currentState, teardown = m_deps.teardown, store, user = userID->toLower()] {
            // Another account's host state stays: only that account may remove it.
            if (const std::optional<QString> holder = currentState(); holder && *holder != user)
                return true;
            const QString pending = QString::fromLatin1(kShoppingAgentTeardownPendingKey);
            // Also reached when no host state could be read, so that the manifests and the relay
            // file still go. The flag follows the result both ways: a success clears one left by
            // an earlier failure.
            if (teardown()) {
                store->remove(pending);
                return true;
            }
            store->setBool(pending, true);
            return false;
        },
        [this](bool removed) {
            // `removed` is also true when another account's state was left in place, so the user
            // sees no message in that case.
            if (!removed)
                m_state.set(&F::shoppingAgentError, std::optional<QString>(QString::fromUtf8(kTeardownPending)));
        },
        KeychainQueue::Ask::again);
}

// Shows and stores the choice first, then, if the agent is on, has the keychain thread carry it to
// the host state and the relay file. The reply changes the switch again only where the outcome
// differs from the choice.
void ShoppingAgentSectionModel::setOtpRelay(bool on)
{
    using F = SourcesTabFields;
    const std::optional<QString> userID = m_deps.setup.signedInUserID();
    const std::shared_ptr<Defaults> store = defaults();
    if (!userID || !store)
        return;
    // Codes come only through a phone in reach; the stored choice stays as it was.
    if (on && !loginCodesAvailable())
        return;
    // Stores and shows the choice together, so that a reload cannot disagree with the page.
    // Without an error the message field is left alone.
    const auto show = [&](bool relay, std::optional<QString> error) {
        store->setBool(sectionRelayKey(*userID), relay);
        m_state.set(&F::otpRelayOn, relay);
        if (error)
            m_state.set(&F::shoppingAgentError, std::move(error));
    };
    m_state.set(&F::shoppingAgentError, std::optional<QString>());
    show(on, std::nullopt);
    // Until the agent is on the switch is only a preference; turning the agent on hands it to the host.
    if (!agentKeyOn(*userID))
        return;

    // The host state and the relay file follow in the keyring's order; the page shows the outcome.
    struct Handed {
        bool hostState = false;
        // What the relay file says now, and whether it says what it should.
        bool fileEnabled = false;
        bool fileRight = true;
        // After a failed turn-off: the host state still holds the codes.
        bool stillThisAccounts = false;
    };
    KeychainQueue::shared().call<Handed>(
        this, QString::fromLatin1(KeychainPurpose::checkOutInChrome),
        [setLoginCodes = m_deps.setLoginCodes, storedEnrollment = m_deps.storedEnrollment, syncRelay = m_deps.syncRelay,
         currentState = m_deps.currentState, folder = m_deps.setup.configDirectory(), user = *userID, on] {
            Handed handed;
            // The host state goes first, and its result decides what follows: a failed turn-on
            // leaves the relay file untouched, while a failed turn-off still tries to write it as
            // off.
            handed.hostState = setLoginCodes(user, on);
            if (handed.hostState) {
                const std::optional<PurchaseKeyEnrollment> enrollment = storedEnrollment(user);
                const std::optional<QString> deviceID =
                    enrollment ? std::optional(enrollment->deviceID.toString(QUuid::WithoutBraces).toLower())
                               : std::nullopt;
                handed.fileEnabled = syncRelay(user, on, deviceID, folder);
                // Without a device id the agent cannot relay, so the file rightly says off.
                handed.fileRight = handed.fileEnabled == (on && deviceID.has_value());
            } else if (!on) {
                (void)syncRelay(user, false, std::nullopt, folder);
                // `setLoginCodes` also fails when nothing is stored or the state is another
                // account's. Only a state that is still this user's is worth a message; no state
                // compares unequal.
                handed.stillThisAccounts = currentState() == user.toLower();
            }
            return handed;
        },
        [this, store, user = *userID, on](Handed handed) {
            const auto show = [&](bool relay, const char* error) {
                store->setBool(sectionRelayKey(user), relay);
                m_state.set(&F::otpRelayOn, relay);
                m_state.set(&F::shoppingAgentError, std::optional<QString>(QString::fromUtf8(error)));
            };
            if (handed.hostState) {
                // The switch is set to what the file really says, so the page never claims more
                // than was written.
                if (!handed.fileRight)
                    show(handed.fileEnabled, handed.fileEnabled ? kRelayFileNotOff : kRelayFileNotOn);
                return;
            }
            // The host did not take the codes on, so both the stored choice and the switch go back
            // to off.
            if (on) {
                show(false, kHostStateNotOn);
                return;
            }
            // After a failed turn-off the switch stays off and the stored choice with it; only the
            // message tells that the host state lags behind.
            if (handed.stillThisAccounts)
                m_state.set(&F::shoppingAgentError, std::optional<QString>(QString::fromUtf8(kHostStateNotOff)));
        },
        KeychainQueue::Ask::again);
}

} // namespace orvane
