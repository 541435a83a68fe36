// The shopping agent switch against the real stand-in engine: the purchase key registered there, the checkout details
// saved there handed to the host state, and the browser manifests naming the Chrome helper of a copy of the built
// application.

#include "ShoppingAgentSectionRig.h"

#include "BuildPaths.h"
#include "ChromeNativeHost.h"
#include "settings/SettingsSwitch.h"

#include "AppBundleCopy.h"
#include "AwaitValue.h"
#include "EngineTestKit.h"
#include "InMemoryLoginKeychain.h"
#include "StoredHostState.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "commerce/CommerceShippingProfile.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;

// Must equal the id the seeded engine gives the demo sign-in. It is already in lower case, so the
// test can append it to the defaults key unchanged.
const QString kDemoUser = QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8");

// Member order matters. `login` is built from `home.path()`, so `home` comes first. Destruction
// runs in reverse, so the client goes before the engine it talks to, and the engine goes before
// the folder holding its database.
class ShoppingAgentSectionEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    InMemoryLoginKeychain login{home.path()};
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;
    std::unique_ptr<AppBundleCopy> bundle;

    void SetUp() override
    {
        // The engine must be running before anything else here, because the sign-in, the client's
        // base URL and the connection all need it. A failed ASSERT in SetUp makes GoogleTest skip
        // the test body, so the body can dereference `client` and `bundle` without checking them.
        ASSERT_TRUE(engine.start(
            {"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", engine::test::demoSeedPath()}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false,
                                                engine::test::isolatedEnvironment([this] { return home.defaults(); }));
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));
        // The copy has its own path, so a manifest that names its helper must have got that path
        // from the executable this test supplies, not from the build folder.
        bundle = std::make_unique<AppBundleCopy>(buildBundleDir(), QMap<QString, QString>{});
        ASSERT_TRUE(bundle->isValid());
    }

    // The manifests' "path", one per browser; empty for a missing or unreadable manifest.
    static QStringList manifestHostPaths()
    {
        // Every manifest adds exactly one entry, so a failed read shows up as an empty string in
        // its position and doesn't shorten the list. Malformed JSON also ends as an empty string,
        // through Qt's null document.
        QStringList paths;
        for (const QString& manifest : ChromeNativeHost::manifestURLs()) {
            QFile file(manifest);
            paths << (file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll())["path"].toString()
                                                     : QString());
        }
        return paths;
    }
};

TEST_F(ShoppingAgentSectionEndToEnd, TheSwitchSetsTheAgentUpForTheCopysHelperAndTurningItOffRemovesIt)
{
    CommerceShippingProfile profile;
    profile.email = QStringLiteral("dee@example.com");
    profile.firstName = QStringLiteral("Dee");
    profile.lastName = QStringLiteral("Lane");
    profile.address1 = QStringLiteral("1 Main St");
    profile.city = QStringLiteral("Springfield");
    profile.province = QStringLiteral("MA");
    profile.country = QStringLiteral("US");
    profile.zip = QStringLiteral("01101");
    // Saved before the switch is clicked, because the checks further down expect these same values
    // in the host state that the set-up stores.
    ASSERT_TRUE(awaitValue<bool>([&](auto done) { client->saveShippingProfile(profile, done); }));

    ShoppingAgentSetup::Dependencies setup = ShoppingAgentSetup::Dependencies::live();
    // The set-up looks for the Chrome helper beside this executable, so pointing it into the copy
    // decides which helper the manifests name.
    setup.executablePath = [path = bundle->executablePath()] { return std::optional(path); };
    // The audience the client's purchase key signs for.
    setup.apiBaseURL = [base = engine.baseURL()] { return base; };
    // The auth manager and the source switches get callbacks that do nothing. What this test
    // exercises goes through the client and the set-up dependencies.
    AuthManager auth([](auto) {});
    SourceSettingsStore switches([](auto) {}, [](auto, auto) {}, [] {});
    SourcesTabState state(*client, auth, switches, {});
    ShownSection shown(state, ShoppingAgentSectionModel::Deps::live(*client, setup));
    // The load has to come before the click, since its reply from the engine makes the agent
    // available and the switch visible.
    shown.section->model().loadShoppingAgentState();
    // The demo account is offered the agent.
    ASSERT_TRUE(waitUntil([&] { return state.fields().shoppingAgentAvailable; }, 15s));
    shown.settle();
    SettingsSwitch* agent = shown.section->agentSwitch();
    ASSERT_TRUE(agent->isVisible());

    shown.click(agent);
    // Turning on sets busy within the click itself, so this wait can't pass before the work has
    // begun. A refusal would also end busy, which is why the error is checked next.
    ASSERT_TRUE(waitUntil([&] { return !state.fields().shoppingAgentBusy; }, 30s));
    shown.settle();
    EXPECT_EQ(state.fields().shoppingAgentError, std::nullopt);
    EXPECT_TRUE(agent->isChecked());
    EXPECT_EQ(home.defaults()->boolValue(QStringLiteral("shoppingAgentEnabled:") + kDemoUser), true);

    const std::optional<HostState> stored = storedHostState(*login.keychain);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->user_id, kDemoUser);
    ASSERT_TRUE(stored->profile.has_value());
    EXPECT_EQ(stored->profile->email, profile.email);
    EXPECT_EQ(stored->profile->first_name, profile.firstName);
    EXPECT_EQ(stored->profile->address1, profile.address1);
    EXPECT_EQ(stored->profile->zip, profile.zip);
    ASSERT_TRUE(stored->enrollment.has_value());
    // The canonical path has symbolic links resolved, so a linked temporary folder doesn't make
    // equal locations compare as different.
    const QString copysHost = QFileInfo(bundle->bundlePath() + "/Contents/MacOS/orvane-nm-host").canonicalFilePath();
    EXPECT_EQ(manifestHostPaths(), QStringList(ChromeNativeHost::manifestURLs().size(), copysHost));

    // Turning off needs no timed wait: `settle()` drains the keychain queue, where the removal
    // runs, and then processes the redraws.
    shown.click(agent);
    shown.settle();
    EXPECT_FALSE(agent->isChecked());
    EXPECT_EQ(state.fields().shoppingAgentError, std::nullopt);
    EXPECT_FALSE(storedHostState(*login.keychain).has_value());
    for (const QString& manifest : ChromeNativeHost::manifestURLs())
        EXPECT_FALSE(QFile::exists(manifest)) << manifest.toStdString();
    // The key must be gone altogether, and a stored false would fail here.
    EXPECT_FALSE(home.defaults()->contains(QStringLiteral("shoppingAgentEnabled:") + kDemoUser));
}

} // namespace
} // namespace orvane
