/*
 * Drives the operations built by PurchaseSetup::live against a fake network and a real
 * FeatureMigrationManager: finding the steps a purchase still lacks, saving an address, connecting
 * Link and watching the Link child. A test starts an operation, answers the requests it made by
 * method and path, and lets the pipeline settle before it reads the result. The device id, the
 * card clean-up and the feature fetch are answered from fixture members, so a test sets those
 * before the call. Profile updates and completions go into one event list, which is how their
 * order is checked.
 */
#include "agent/FeatureMigrationManager.h"
#include "checkout/PurchaseSetup.h"
#include "session/HookedClientFixture.h"
#include "session/JwtClaims.h"

#include "DrainKeychainQueue.h"
#include "FakePipeline.h"
#include "QtPrinters.h"
#include "commerce/CommerceShippingProfile.h"
#include "engine/PendingFeature.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane::testing {
namespace {

using Step = PurchaseSetupStep;
using Steps = QList<PurchaseSetupStep>;

const QString kLinkStatus = QStringLiteral("/api/v1/user/link_wallet/status");
const QString kShipping = QStringLiteral("/api/v1/commerce/settings/shipping");
const QString kExecutorStatus = QStringLiteral("/api/v1/commerce/executor/status");
const QString kConnect = QStringLiteral("/api/v1/user/link_wallet/connect");
const QString kDevice = QStringLiteral("0d5c2a4e-91f3-4c57-8b1e-2f6a7d3c9e10");

// The link step follows enabled and requested_device_connected. The connected flag is a parameter
// only to show that it changes nothing: (true, false, true) and (true, false, false) both give the
// link step, while (false, false) gives none.
QJsonObject linkStatus(bool enabled, bool deviceConnected, bool connected = true)
{
    return {{"enabled", enabled},
            {"connected", connected},
            {"device_id", QJsonValue()},
            {"unconfirmed_grants", 0},
            {"requested_device_connected", deviceConnected}};
}

// Has empty address2 and province on purpose: such a profile still decodes and still counts as
// saved.
QJsonObject savedProfile()
{
    return {{"email", "dee@example.com"},
            {"first_name", "Dee"},
            {"last_name", "Lane"},
            {"address1", "1 Main St"},
            {"address2", ""},
            {"city", "Springfield"},
            {"province", ""},
            {"country", "US"},
            {"zip", "01101"}};
}

// The production wiring over a signed-in client on a fake network and a Link manager whose feature list the test
// answers.
class PurchaseSetupLive : public HookedClientFixture {
protected:
    std::unique_ptr<FakePipeline> net;
    std::unique_ptr<FeatureMigrationManager> manager;
    // Completions of the manager's feature fetches, held until a test calls one. A run therefore
    // stays open for as long as the test needs.
    QList<std::function<void(QList<PendingFeature>)>> featureFetches;
    // Read through a lambda at the time of use, so a test can change it between two checks of the
    // same setup.
    std::optional<QString> deviceID;
    bool cleanupSettled = true;
    QStringList cleanupUsers;
    QStringList events; // "update:<email>" and "done:<flag>", in order
    PurchaseSetup setup;

    void SetUp() override
    {
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);

        // The manager sees a signed-in client throughout, even after signOut(); only the user id
        // follows the session.
        FeatureMigrationManager::Dependencies m;
        m.client.isAuthenticated = [] { return true; };
        m.client.signedInUserID = [] { return currentSessionAccount(); };
        m.client.fetchPendingFeatures = [this](auto done) { featureFetches.append(std::move(done)); };
        m.client.defaults = [this] { return home.defaults(); };
        m.scheduler = scheduler;
        m.clock = clock;
        manager = std::make_unique<FeatureMigrationManager>(std::move(m));

        PurchaseSetup::Dependencies d;
        d.client = client.get();
        d.featureMigration = manager.get();
        d.signedInUserID = [] { return currentSessionAccount(); };
        d.linkDeviceID = [this] { return deviceID; };
        d.linkCardCleanupSettled = [this](const QString& userID) {
            cleanupUsers.append(userID);
            return cleanupSettled;
        };
        // Replies at once and with success, so an "update:" event is recorded before whatever the
        // saver does next.
        d.updateProfile = [this](const std::optional<CommerceShippingProfile>& profile,
                                 std::function<void(bool)> done) {
            events.append(QStringLiteral("update:") + (profile ? profile->email : QStringLiteral("none")));
            done(true);
        };
        setup = PurchaseSetup::live(std::move(d));
    }

    void TearDown() override
    {
        // The manager holds callbacks into this fixture and uses the base fixture's scheduler,
        // clock and defaults, so it goes before the base tears down.
        manager.reset();
        HookedClientFixture::TearDown();
    }

    // Returns two layers: the outer optional is empty if the check never completed, and the inner
    // one is none if it completed without an answer. Steps{} inside means that nothing is missing.
    std::optional<PurchaseSetup::Steps> check(bool chromeCheckout, const std::function<void()>& answer)
    {
        std::optional<PurchaseSetup::Steps> got;
        setup.missing(chromeCheckout, [&got](PurchaseSetup::Steps steps) {
            EXPECT_FALSE(got.has_value()) << "completed twice";
            got = std::move(steps);
        });
        answer();
        // The callback writes to the local got by reference, so the replies must be delivered
        // before this method returns.
        FakePipeline::settle();
        return got;
    }
};

TEST_F(PurchaseSetupLive, TheLinkChildsEndIsHeardOnlyWhenItsRunWillNotComplete)
{
    QObject context;
    int ended = 0;
    setup.watchLinkChild(&context, [&] { ++ended; });
    manager->linkWalletRunRequested = true;
    emit manager->linkWalletChildEnded();
    EXPECT_EQ(ended, 0) << "the run still reports and completes";
    // With no run requested nothing else would report the end, so the same signal now reaches the
    // watcher and the count goes from 0 to 1.
    manager->linkWalletRunRequested = false;
    emit manager->linkWalletChildEnded();
    EXPECT_EQ(ended, 1);
}

TEST_F(PurchaseSetupLive, WithoutAChromeCheckoutOnlyTheLinkStatusIsAsked)
{
    const auto got = check(false, [&] { net->answer("GET", kLinkStatus, 200, linkStatus(true, false)); });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (Steps{Step::link}));
    // A single call shows that neither the shipping profile nor the executor status was asked for.
    EXPECT_EQ(net->calls().size(), 1);
    EXPECT_EQ(net->calls().first().timeout, RequestTimeout::s10);
    EXPECT_TRUE(net->calls().first().retryOnTimeout);
}

TEST_F(PurchaseSetupLive, TheDeviceIdIsSentOnlyWhenThereIsOne)
{
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, kLinkStatus}, {kDevice, kLinkStatus + QStringLiteral("?device_id=") + kDevice}};
    for (const auto& [device, target] : cases) {
        deviceID = device;
        // The target is matched with its query, so the answer's own result is checked: a request
        // without the expected device id would leave nothing to answer.
        const auto got = check(false, [&] { EXPECT_TRUE(net->answer("GET", target, 200, linkStatus(true, true))); });
        EXPECT_EQ(got, std::optional<PurchaseSetup::Steps>(Steps{})) << target.toStdString();
    }
}

// Replies arrive in every order; the result is the same and comes once, after the last.
TEST_F(PurchaseSetupLive, AChromeCheckoutAsksAllThreeAndReadsThemInAFixedOrder)
{
    const QJsonObject agentOff{{"enabled", true}, {"extension_leasing", false}};
    using Answer = std::function<void()>;
    const Answer link = [&] { net->answer("GET", kLinkStatus, 200, linkStatus(true, false)); };
    // A body of null is a successful reply meaning that no profile is saved, which gives the
    // address step and not a failure.
    const Answer shipping = [&] { net->answerRaw("GET", kShipping, 200, "null"); };
    const Answer agent = [&] { net->answer("GET", kExecutorStatus, 200, agentOff); };
    // Each of the three replies comes first once. Every pass starts a new check and so a new set
    // of requests.
    const QList<QList<Answer>> orders = {{link, shipping, agent}, {agent, shipping, link}, {shipping, agent, link}};
    for (const auto& order : orders) {
        std::optional<PurchaseSetup::Steps> got;
        setup.missing(true, [&got](PurchaseSetup::Steps steps) { got = std::move(steps); });
        for (const Answer& answer : order) {
            // Checked before each reply, so a result given after only one or two of the three
            // fails here.
            EXPECT_FALSE(got.has_value());
            answer();
            FakePipeline::settle();
        }
        EXPECT_EQ(got, std::optional<PurchaseSetup::Steps>(Steps{Step::address, Step::chrome, Step::link}));
    }
}

TEST_F(PurchaseSetupLive, EachReplyDecidesItsOwnStepOnly)
{
    struct Case {
        const char* name;
        QJsonValue profile; // null: none saved
        QJsonObject agent;
        QJsonObject link;
        Steps missing;
    };
    // Every field is blanked but the profile still exists. Only a null reply asks for the address,
    // not the content of the fields.
    QJsonObject emptyProfile = savedProfile();
    for (auto it = emptyProfile.begin(); it != emptyProfile.end(); ++it)
        it.value() = "";
    // Chrome is missing only where extension_leasing is present and false; without the key nothing
    // is added, whether the agent is enabled or not. Link is missing where it is enabled but this
    // device is not connected.
    const QList<Case> cases = {
        {"nothing missing",
         savedProfile(),
         {{"enabled", true}, {"extension_leasing", true}},
         linkStatus(true, true),
         {}},
        {"saved but empty profile", emptyProfile, {{"enabled", true}}, linkStatus(true, true), {}},
        {"leasing absent, agent off", savedProfile(), {{"enabled", false}}, linkStatus(true, true), {}},
        {"leasing off",
         savedProfile(),
         {{"enabled", true}, {"extension_leasing", false}},
         linkStatus(true, true),
         {Step::chrome}},
        {"Link off", savedProfile(), {{"enabled", true}}, linkStatus(false, false), {}},
        {"Link connected elsewhere", savedProfile(), {{"enabled", true}}, linkStatus(true, false, true), {Step::link}},
        {"Link not connected at all",
         savedProfile(),
         {{"enabled", true}},
         linkStatus(true, false, false),
         {Step::link}},
        {"no profile", QJsonValue(), {{"enabled", true}}, linkStatus(true, true), {Step::address}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = check(true, [&] {
            net->answer("GET", kLinkStatus, 200, c.link);
            if (c.profile.isNull())
                net->answerRaw("GET", kShipping, 200, "null");
            else
                net->answer("GET", kShipping, 200, c.profile);
            net->answer("GET", kExecutorStatus, 200, c.agent);
        });
        EXPECT_EQ(got, std::optional<PurchaseSetup::Steps>(c.missing));
    }
}

TEST_F(PurchaseSetupLive, AnyFailedRequestOfTheCheckGivesNone)
{
    const QJsonObject agentOn{{"enabled", true}, {"extension_leasing", true}};
    struct Case {
        const char* name;
        bool chromeCheckout;
        bool linkFails, shippingFails, agentFails;
    };
    // Each row fails one request and the others succeed with replies that need no step, so a
    // result of none can only come from that failure.
    const Case cases[] = {
        {"Link status, no Chrome checkout", false, true, false, false},
        {"Link status", true, true, false, false},
        {"shipping", true, false, true, false},
        {"executor status", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = check(c.chromeCheckout, [&] {
            if (c.linkFails)
                net->answer("GET", kLinkStatus, 500, QJsonObject{{"error", "boom"}});
            else
                net->answer("GET", kLinkStatus, 200, linkStatus(false, false));
            // Without a Chrome checkout only the Link status was requested, so there is nothing
            // more to answer.
            if (!c.chromeCheckout)
                return;
            if (c.shippingFails)
                net->fail("GET", kShipping);
            else
                net->answer("GET", kShipping, 200, savedProfile());
            // A reply with status 200 but without "enabled" counts as a failed request, unlike a
            // missing extension_leasing, which is accepted.
            if (c.agentFails)
                net->answer("GET", kExecutorStatus, 200, QJsonObject{{"extension_leasing", true}}); // no "enabled"
            else
                net->answer("GET", kExecutorStatus, 200, agentOn);
        });
        // Separates a check that completed with none from one that never completed, which would
        // leave the caller waiting.
        ASSERT_TRUE(got.has_value()) << "completed";
        EXPECT_EQ(*got, std::nullopt);
    }
}

TEST_F(PurchaseSetupLive, SaveAddressSendsTheProfileAsTypedAndHandsTheSavedOneOnFirst)
{
    CommerceShippingProfile typed = *CommerceShippingProfile::decode(savedProfile());
    // The spaces, tab and newline must reach the request body untouched: saving neither trims nor
    // rejects them.
    typed.firstName = QStringLiteral(" Dee\t");
    typed.city = QStringLiteral("\n");
    setup.saveAddress(typed, [this](bool saved) { events.append(QStringLiteral("done:%1").arg(saved)); });
    ASSERT_EQ(net->calls("PUT", kShipping).size(), 1);
    EXPECT_EQ(net->calls("PUT", kShipping).first().body, typed.requestBody());

    QJsonObject reply = savedProfile();
    // Differs from the typed email, so the update event shows that the server's copy is handed on
    // and not the typed one.
    reply["email"] = "saved@example.com";
    net->answer("PUT", kShipping, 200, reply);
    FakePipeline::settle();
    EXPECT_EQ(events, (QStringList{"update:saved@example.com", "done:1"}));

    events.clear();
    setup.saveAddress(typed, [this](bool saved) { events.append(QStringLiteral("done:%1").arg(saved)); });
    net->answer("PUT", kShipping, 422, QJsonObject{{"detail", "zip"}});
    FakePipeline::settle();
    // A refused save reports false and leaves the profile alone: no "update:" event comes before
    // it.
    EXPECT_EQ(events, (QStringList{"done:0"}));
}

TEST_F(PurchaseSetupLive, ConnectLinkChecksTheUserAndCleanUpBeforeItConnects)
{
    struct Case {
        const char* name;
        bool signedIn;
        bool settled;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {"signed out", false, true, QStringLiteral("Sign in to Nembry first.")},
        {"clean-up unfinished", true, false,
         QStringLiteral("Couldn't finish clearing the previous Link card. Unlock your keyring and try Connect again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn)
            signIn();
        else
            signOut();
        cleanupSettled = c.settled;
        cleanupUsers.clear();
        // The outer optional tells whether the completion was called, the inner one carries its
        // message.
        std::optional<std::optional<QString>> got;
        setup.connectLink([](const LinkVerificationPrompt&) {}, [&got](std::optional<QString> m) { got = m; });
        drainKeychainQueue();
        FakePipeline::settle();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.message);
        EXPECT_TRUE(net->calls().isEmpty());
        // The clean-up is asked about only for a signed-in user and with that user's id; signed
        // out, the check stops before it.
        EXPECT_EQ(cleanupUsers, c.signedIn ? QStringList{QString::fromLatin1(kSubject)} : QStringList{});
    }
}

TEST_F(PurchaseSetupLive, AFailedConnectRequestIsToldAndNoRunStarts)
{
    std::optional<std::optional<QString>> got;
    setup.connectLink([](const LinkVerificationPrompt&) {}, [&got](std::optional<QString> m) { got = m; });
    drainKeychainQueue();
    FakePipeline::settle();
    ASSERT_EQ(net->calls("POST", kConnect).size(), 1);
    net->answer("POST", kConnect, 500, QJsonObject{});
    FakePipeline::settle();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, QStringLiteral("Couldn't start connecting Link. Try again."));
    // A run would first fetch the features, so an empty list together with the unset flag shows
    // that none began.
    EXPECT_TRUE(featureFetches.isEmpty());
    EXPECT_FALSE(manager->linkWalletRunRequested);
}

// The connection runs with inline prompts, and the run's own failure sentence is what the set-up hears.
TEST_F(PurchaseSetupLive, AStartedConnectionRunsInlineAndPassesTheRunsSentenceOn)
{
    std::optional<std::optional<QString>> got;
    setup.connectLink([](const LinkVerificationPrompt&) {}, [&got](std::optional<QString> m) { got = m; });
    drainKeychainQueue();
    FakePipeline::settle();
    net->answer("POST", kConnect, 200, QJsonObject{{"status", "pending"}});
    FakePipeline::settle();
    // The accepted connection leads to more queued work, so both queues are run again before the
    // feature fetch is expected.
    drainKeychainQueue();
    FakePipeline::settle();
    ASSERT_EQ(featureFetches.size(), 1);
    EXPECT_TRUE(manager->linkWalletRunRequested);
    EXPECT_TRUE(manager->linkWalletPromptInline);
    EXPECT_TRUE(manager->linkWalletPromptCallback);
    // The accepted request alone does not complete the operation; the completion waits for the run
    // to end.
    EXPECT_FALSE(got.has_value());

    // An empty feature list leaves the run nothing to connect, so it ends with the manager's start
    // failure, which must arrive word for word.
    featureFetches.takeFirst()({});
    FakePipeline::settle();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, FeatureMigrationManager::kStartFailureMessage);
}

} // namespace
} // namespace orvane::testing
