#include "account/MobileVerification.h"
#include "checkout/ExecutorNotifications.h"
#include "engine/EngineClient.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "purchases/RestockNotificationHandler.h"
#include "purchases/RestockPanelController.h"
#include "session/AuthSessionStore.h"
#include "session/HttpExchange.h"

#include "FakeClock.h"
#include "FakeHttpServer.h"
#include "FakeScheduler.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orvane {
namespace {

using namespace std::chrono_literals;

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

// Signed out, a minute of the client's timers over the live wiring: the health check goes on, and nothing that
// needs a session is asked (no 401s, no refresh of a session that is not there).
TEST(EngineClientWiring, SignedOutAMinuteOfTimersAsksNothingThatNeedsASession)
{
    TempHome home;
    FakeHttpServer server;
    server.setHandler("GET", "/health", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
    });
    server.setDefaultReply(FakeHttpServer::Reply::json(401, QJsonObject{{"detail", "not signed in"}}));
    auto clock = std::make_shared<FakeClock>();
    auto scheduler = std::make_shared<FakeScheduler>(clock);
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.scheduler = scheduler;
    env.clock = clock;
    env.defaults = [&home] { return home.defaults(); };
    env.bundleIdentifier = [] { return std::optional<QString>(); };
    EngineClient client(server.baseURL(), true, false, env);
    ASSERT_FALSE(client.isAuthenticated());
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }));

    for (int second = 1; second <= 61; ++second) {
        scheduler->advance(1s);
        // A check sent on this tick (it leaves at once) is answered before fake time moves on, as the real seconds
        // would let it be: a check still under way holds off the next.
        waitUntil([] {
            const QList<QNetworkReply*> replies = sharedNetworkManager().findChildren<QNetworkReply*>();
            return std::none_of(replies.begin(), replies.end(),
                                [](const QNetworkReply* r) { return !r->isFinished(); });
        });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    waitUntil([] { return false; }, 300ms); // replies and the requests they would start
    QSet<QByteArray> asked;
    for (const FakeHttpServer::Request& request : server.requests())
        asked.insert(request.method + ' ' + request.path);
    EXPECT_EQ(asked, QSet<QByteArray>{"GET /health"});
    EXPECT_GE(server.hits("GET", "/health"), 6) << "the health check goes on";
}

} // namespace
} // namespace orvane
