#include "account/MobileVerification.h"
#include "checkout/ExecutorNotifications.h"
#include "engine/EngineClient.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "purchases/RestockNotificationHandler.h"
#include "purchases/RestockPanelController.h"
#include "session/AuthSessionStore.h"

#include "JwtBuilder.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

// The engine client stands below the features; the shell fills what it calls of them. A hook or category lost on
// the way would fail silently in the app, so the live wiring itself is checked here.
TEST(EngineClientWiring, EveryHookOfTheLiveEnvironmentIsFilled)
{
    const EngineClientHooks hooks = EngineClientEnvironment::live().hooks;
    const std::vector<std::pair<const char*, bool>> filled = {
        {"checkPendingMerges", static_cast<bool>(hooks.checkPendingMerges)},
        {"setUpCardPolling", static_cast<bool>(hooks.setUpCardPolling)},
        {"pollCards", static_cast<bool>(hooks.pollCards)},
        {"reportTimeZoneIfNeeded", static_cast<bool>(hooks.reportTimeZoneIfNeeded)},
        {"identifyAnalyticsUser", static_cast<bool>(hooks.identifyAnalyticsUser)},
        {"loadSurveys", static_cast<bool>(hooks.loadSurveys)},
        {"refreshMeCardHandles", static_cast<bool>(hooks.refreshMeCardHandles)},
        {"startOtpOfferWatcher", static_cast<bool>(hooks.startOtpOfferWatcher)},
        {"removeSnoozedRestock", static_cast<bool>(hooks.removeSnoozedRestock)},
        {"refreshOutreach", static_cast<bool>(hooks.refreshOutreach)},
        {"mobileVerificationMessage", static_cast<bool>(hooks.mobileVerificationMessage)},
        {"updateEnrollment", static_cast<bool>(hooks.updateEnrollment)},
    };
    for (const auto& [name, isFilled] : filled)
        EXPECT_TRUE(isFilled) << name;
}

TEST(EngineClientWiring, TheLiveHooksReachTheFeaturesOwnCode)
{
    TempHome home;
    const EngineClientHooks hooks = EngineClientEnvironment::live().hooks;
    for (const RequestError& error : {RequestError(EngineAPIError::rateLimited(30, std::nullopt)),
                                      RequestError(EngineAPIError::validationError("invalid phone", std::nullopt))})
        EXPECT_EQ(hooks.mobileVerificationMessage(error), MobileVerification::phoneVerificationMessage(error));

    // Snoozes are kept per signed-in account.
    const QString token = JwtBuilder()
                              .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
                              .sub(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))
                              .exp(QDateTime::currentDateTimeUtc().addSecs(3600))
                              .token();
    ASSERT_TRUE(
        AuthSessionStore::inFolder(home.configDirectory()).saveSignIn(token, QStringLiteral("r"), std::nullopt));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    RestockCard snoozed;
    snoozed.suggestionId = QStringLiteral("s-1");
    snoozed.productKey = QStringLiteral("milk");
    RestockCard kept;
    kept.suggestionId = QStringLiteral("s-2");
    kept.productKey = QStringLiteral("bread");
    RestockPanelController::snooze(snoozed, now.addDays(3), now);
    const QList<RestockCard> shown = hooks.removeSnoozedRestock({snoozed, kept}, now);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front().suggestionId, QStringLiteral("s-2"));
}

TEST(EngineClientWiring, NotificationsCarryThePurchasesCategoriesAndTheirDelegate)
{
    const QList<UserNotificationCategory> categories = EngineClient::notificationCategories();
    EXPECT_EQ(categories.count(PurchaseLinkDelivery::purchaseLinkCategory()), 1);
    EXPECT_EQ(categories.count(executorLoginCategory()), 1);
    for (const UserNotificationCategory& own : EngineClient::cardNotificationCategories())
        EXPECT_EQ(categories.count(own), 1) << own.identifier.toStdString();
    EXPECT_EQ(categories.size(), EngineClient::cardNotificationCategories().size() + 2);
    EXPECT_EQ(EngineClient::cardNotificationDelegate(), RestockNotificationHandler::shared());
}

} // namespace
} // namespace orvane
