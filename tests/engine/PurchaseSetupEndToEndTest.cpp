/*
 * Checks the purchase set-up against a running engine process, signed in as a new account, by
 * asking for the missing steps before and after one address is saved. The check gets its profile
 * hand-off and link device ID as lambdas, so the test can see what saving an address passes on.
 */
#include "BuildPaths.h"
#include "checkout/PurchaseSetup.h"
#include "engine/EngineClient.h"

#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "commerce/CommerceShippingProfile.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Step = PurchaseSetupStep;

// The production set-up check against the real engine, signed in as an account nobody has set up.
TEST(PurchaseSetupEndToEnd, AFreshAccountMissesEveryStepUntilItSavesAnAddress)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                              buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "new-buyer@example.com"));
    // The environment lambda refers to home, so home is declared first and outlives the client.
    EngineClient client(engine.baseURL(), false, false,
                        engine::test::isolatedEnvironment([&home] { return home.defaults(); }));
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));

    QList<std::optional<CommerceShippingProfile>> handedOn;
    PurchaseSetup::Dependencies deps;
    deps.client = &client;
    // No link device ID is ever given, and the link step stays in both lists below.
    deps.linkDeviceID = [] { return std::optional<QString>(); };
    deps.updateProfile = [&handedOn](const std::optional<CommerceShippingProfile>& profile,
                                     std::function<void(bool)> done) {
        handedOn.append(profile);
        done(true);
    };
    const PurchaseSetup setup = PurchaseSetup::live(std::move(deps));
    // The outer optional says that an answer came, and Steps can itself be null. A timeout
    // therefore returns null, which equals neither expected list.
    const auto missing = [&setup] {
        std::optional<PurchaseSetup::Steps> got;
        setup.missing(true, [&got](PurchaseSetup::Steps steps) { got = std::move(steps); });
        EXPECT_TRUE(waitUntil([&got] { return got.has_value(); }, 30s));
        return got.value_or(std::nullopt);
    };

    EXPECT_EQ(missing(), (QList<Step>{Step::address, Step::chrome, Step::link}));

    CommerceShippingProfile address;
    address.email = QStringLiteral("new-buyer@example.com");
    address.firstName = QStringLiteral("Nia");
    address.lastName = QStringLiteral("Buyer");
    address.address1 = QStringLiteral("5 Elm St");
    address.city = QStringLiteral("Portland");
    address.country = QStringLiteral("US");
    address.zip = QStringLiteral("97201");
    std::optional<bool> saved;
    setup.saveAddress(address, [&saved](bool ok) { saved = ok; });
    ASSERT_TRUE(waitUntil([&saved] { return saved.has_value(); }, 30s));
    EXPECT_EQ(saved, true);
    // Saving hands the address on exactly once, unchanged.
    EXPECT_EQ(handedOn, (QList<std::optional<CommerceShippingProfile>>{address}));

    // Only the address step drops out; the other two keep their order.
    EXPECT_EQ(missing(), (QList<Step>{Step::chrome, Step::link}));
}

} // namespace
} // namespace orvane
