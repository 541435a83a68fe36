// The engine client's live wiring: what its hooks and notifications reach in the features. The client stands below
// the features and never includes them; the shell, which builds both, fills them here.
#include "engine/EngineClient.h"

#include "account/MobileVerification.h"
#include "checkout/ExecutorNotifications.h"
#include "config/Analytics.h"
#include "engine/SelfLabels.h"
#include "foundation/time/AppTimeZone.h"
#include "platform/UserNotificationCenter.h"
#include "platform/core/Bundle.h"
#include "platform/core/KeychainQueue.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "purchases/RestockNotificationHandler.h"
#include "purchases/RestockPanelController.h"
#include "settings/TimeZoneReporter.h"
#include "shell/PMFSurveyController.h"
#include "sources/OtpOfferWatcher.h"
#include "sources/ShoppingAgentSetup.h"

namespace orvane {

// Some values are taken once, here: the scheduler, the clock, the address of the default bus and
// the result of userFullName(). The session, the defaults and the rest are lambdas that ask their
// source at each call, so they follow later changes.
EngineClientEnvironment EngineClientEnvironment::live()
{
    EngineClientEnvironment env;
    env.scheduler = Scheduler::live();
    env.clock = Clock::live();
    env.loadSession = [] { return loadSessionSnapshot(); };
    env.sessionEnd = [] { return AuthSessionStore::standard().endReason(); };
    env.defaults = [] { return Defaults::standard(); };
    env.notifications = &NotificationBus::defaultBus();
    env.fullName = userFullName();
    env.hooks.identifyAnalyticsUser = [](const QString& userID) { identifyAnalyticsUser(userID); };
    env.hooks.loadSurveys = [] { PMFSurveyController::shared().fetchSurveys(); };
    // The environment is built without a client to capture, so these hooks receive it as an
    // argument and call straight back into the one they were given.
    env.hooks.setUpCardPolling = [](EngineClient& client) { client.setUpCardPolling(); };
    env.hooks.pollCards = [](EngineClient& client) { client.pollCards(); };
    env.hooks.refreshOutreach = [](EngineClient& client) { client.refreshOutreach(); };
    env.hooks.removeSnoozedRestock = [](const QList<RestockCard>& cards, const QDateTime& now) {
        return RestockPanelController::removeSnoozed(cards, now);
    };
    env.hooks.checkPendingMerges = [](EngineClient& client) { client.checkPendingMerges(); };
    env.hooks.reportTimeZoneIfNeeded = [] { TimeZoneReporter::reportIfNeeded(); };
    env.hooks.startOtpOfferWatcher = [] { OtpOfferWatcher::shared().start(); };
    // Account and enrollment are captured by value: the write runs later, when the objects behind
    // the two references may be gone.
    env.hooks.updateEnrollment = [](const std::optional<QString>& accountID, const PurchaseKeyEnrollment& enrollment) {
        // The host state lives in the keyring: written on its thread, in its order.
        KeychainQueue::shared().post(QString::fromLatin1(KeychainPurpose::buy), [accountID, enrollment] {
            (void)ShoppingAgentSetup::updateEnrollment(accountID, enrollment);
        });
        // True says only that the write was handed to the queue. The result of updateEnrollment()
        // is dropped there, so the caller can't learn from this value whether the keyring was
        // changed.
        return true;
    };
    env.hooks.mobileVerificationMessage = [](const RequestError& error) {
        return MobileVerification::phoneVerificationMessage(error);
    };
    // Warm caches keep the first checkout of the session from waiting on the Me card or missing the phone.
    env.hooks.refreshMeCardHandles = [](const std::optional<QString>& userID) {
        // A user for whom purchase links are not enabled causes no lookups at all. For the others
        // textingAvailable() is called only for its effect, and its answer is thrown away.
        if (PurchaseLinkDelivery::isEnabled(userID)) {
            PurchaseLinkDelivery::refreshMeCardHandles({});
            (void)PurchaseLinkDelivery::textingAvailable();
        }
    };
    env.bundleIdentifier = [] { return Bundle::main().bundleIdentifier(); };
    env.notificationCenter = [] { return UserNotificationCenter::current(); };
    env.systemTimeZone = [] { return QTimeZone::systemTimeZone(); };
    env.dateFormatter = [](const QString& format, bool posix) { return orvane::dateFormatter(format, posix); };
    // Makes a new key object at each call from the user, audience and loopback choice passed in;
    // nothing is kept here between calls.
    env.signingKey = [](const QUuid& userID, const QString& audience, LoopbackAudience loopback) {
        return PurchaseSigningKey(userID, audience, loopback);
    };
    return env;
}

// Joins the card categories with those for purchase links and executor logins. A category of
// another feature has to be appended here to be part of the list the client gives out.
QList<UserNotificationCategory> EngineClient::notificationCategories()
{
    return cardNotificationCategories() << PurchaseLinkDelivery::purchaseLinkCategory() << executorLoginCategory();
}

std::shared_ptr<UserNotificationCenterDelegate> EngineClient::cardNotificationDelegate()
{
    return RestockNotificationHandler::shared();
}

} // namespace orvane
