// Turning the shopping agent on once this computer's purchase key is registered: the helper beside the executable,
// the host state, the browser manifests and the agent switch, and what a change or a failure meanwhile leaves.

#include "sources/ShoppingAgentSetup.h"

#include "ChromeNativeHost.h"
#include "HostState.h"
#include "authorization/PurchaseSigningKey.h"
#include "config/Configuration.h"
#include "session/HookedClientFixture.h"

#include "InMemoryLoginKeychain.h"
#include "QtPrinters.h"
#include "StoredHostState.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using SetupError = ShoppingAgentSetup::SetupError;

// The set-up loads the checkout profile from this path. A test queues the reply before it calls
// didEnroll.
const QByteArray kShipping = "/api/v1/commerce/settings/shipping";
// The session's subject with capitals, as some accounts have it.
const QString kMixedUser = QString::fromLatin1(kSubject).toUpper();
// The form expected in what the set-up stores, namely the user id in the host state and the end of
// the agent switch's name, although the session's id has capitals.
const QString kLowerUser = QString::fromLatin1(kSubject);

// A file with the given permissions, its folder made.
void makeFile(const QString& path, QFileDevice::Permissions permissions)
{
    // Opening a file for writing does not create its folder, so the folder is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An ASSERT in a helper returns from the helper only; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // Set explicitly after writing, so the result does not depend on the permissions new files get
    // by default.
    ASSERT_TRUE(file.setPermissions(permissions));
}

// The two sets differ only in the owner's execute bit, so a helper made with kPlain is refused for
// that bit alone.
constexpr QFileDevice::Permissions kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kPlain = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Lays out three folders: one with a working helper, one whose helper lacks the execute bit, and
// one where a folder has the helper's name. It then asks for the helper from several executable
// paths.
TEST(HelperExecutableTest, TheHostBesideTheResolvedExecutableWhenItRuns)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Nembry.app/Contents/MacOS");
    const QString app = bundle + "/Orvane";
    const QString host = bundle + "/orvane-nm-host";
    makeFile(app, kExecutable);
    makeFile(host, kExecutable);
    QDir().mkpath(dir.filePath("bin"));
    // The folder of the link holds no helper, so the lookup succeeds only if the link is resolved
    // before the neighbouring file is looked for.
    ASSERT_TRUE(QFile::link(app, dir.filePath("bin/nembry")));
    makeFile(dir.filePath("plain/Orvane"), kExecutable);
    makeFile(dir.filePath("plain/orvane-nm-host"), kPlain);
    makeFile(dir.filePath("folder/Orvane"), kExecutable);
    // Folders normally carry the execute bit too, so a check of that bit alone would accept this
    // one.
    QDir().mkpath(dir.filePath("folder/orvane-nm-host"));

    // The temporary folder may itself lie behind a link. The lookup returns a resolved path, so
    // the expected one is resolved as well.
    const QString resolvedHost = QFileInfo(host).canonicalFilePath();
    const struct {
        const char* name;
        std::optional<QString> executable;
        std::optional<QString> helper;
    } rows[] = {
        {"beside the executable", app, resolvedHost},
        {"through a link", dir.filePath("bin/nembry"), resolvedHost},
        {"not executable", dir.filePath("plain/Orvane"), std::nullopt},
        {"a folder", dir.filePath("folder/Orvane"), std::nullopt},
        {"no such executable", dir.filePath("gone/Orvane"), std::nullopt},
        {"unknown executable", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ShoppingAgentSetup::helperExecutableURL(row.executable), row.helper) << row.name;
}

// Runs the real set-up against a fake server, a keychain in memory and a temporary home. Tests
// start it with didEnroll, wait with finished, and then look at what it left in the keychain, the
// manifests and the defaults.
class ShoppingAgentEnroll : public HookedClientFixture {
protected:
    // Base class members are constructed first, so home already exists when this initialiser uses
    // its path.
    InMemoryLoginKeychain login{home.path()};
    QTemporaryDir bin;
    QString hostPath;
    // What the set-up reads as the signed-in user.
    std::optional<QString> signedIn = kMixedUser;
    // Filled by the completion callback. finished() waits for the first entry, so a test that runs
    // the set-up more than once must clear the list in between.
    QList<ShoppingAgentSetup::SetupResult> results;

    void SetUp() override
    {
        HookedClientFixture::SetUp();
        hostPath = bin.filePath("orvane-nm-host");
        makeFile(hostPath, kExecutable);
    }

    // Starts from the live dependencies and replaces three of them, which leaves the remaining
    // ones as the program uses them.
    ShoppingAgentSetup::Dependencies deps()
    {
        ShoppingAgentSetup::Dependencies d = ShoppingAgentSetup::Dependencies::live();
        // Reads the member at each call rather than copying it, so a test can change the signed-in
        // user while a set-up is under way.
        d.signedInUserID = [this] { return signedIn; };
        d.defaults = [this] { return home.defaults(); };
        // The audience the client's keys sign for.
        d.apiBaseURL = [this] { return client->signingAudience(); };
        return d;
    }

    // This computer's key, registered.
    PurchaseKeyEnrollment registeredKey()
    {
        const PurchaseSigningKey key(QUuid::fromString(kLowerUser), client->signingAudience());
        const auto made = key.enroll();
        EXPECT_TRUE(made.has_value());
        EXPECT_TRUE(key.confirmRegistered(made->enrollment).has_value());
        return made->enrollment;
    }

    void didEnroll(const DeviceKeyEnrollmentResult& registered)
    {
        // The user who started the set-up is fixed to kMixedUser here, while deps() reports
        // whoever is signed in at the time. A test makes the two differ by changing signedIn.
        ShoppingAgentSetup::didEnroll(
            registered, kMixedUser, hostPath, *client,
            [this](ShoppingAgentSetup::SetupResult result) { results.append(result); }, deps());
    }

    bool finished()
    {
        return waitUntil([this] { return !results.isEmpty(); }, 10s);
    }

    std::optional<HostState> stored() const { return storedHostState(*login.keychain); }

    // Gives nullopt when the switch was never written, which the failure tests tell apart from a
    // switch that is off.
    std::optional<bool> agentSwitch() const
    {
        return home.defaults()->boolValue(QStringLiteral("shoppingAgentEnabled:") + kLowerUser);
    }
};

TEST_F(ShoppingAgentEnroll, ARegisteredKeyStoresTheHostStateAndInstallsTheManifests)
{
    const PurchaseKeyEnrollment enrollment = registeredKey();
    const QJsonObject profile{{"email", "dee@example.com"}, {"first_name", "Dee"}, {"last_name", "Lane"},
                              {"address1", "1 Main St"},    {"address2", ""},      {"city", "Springfield"},
                              {"province", "MA"},           {"country", "US"},     {"zip", "01101"}};
    // Queued before didEnroll, because the set-up asks for the profile as part of that call's
    // work.
    server.enqueue("GET", kShipping, Reply::json(200, profile));
    didEnroll(enrollment);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(results.first().has_value());

    const std::optional<HostState> state = stored();
    ASSERT_TRUE(state.has_value());
    // The session's id has capitals, yet the stored one is in lower case, matching the id the key
    // was made for.
    EXPECT_EQ(state->user_id, kLowerUser);
    EXPECT_EQ(state->audience, client->signingAudience());
    EXPECT_EQ(state->agent_keychain_service, agentKeychainService());
    ASSERT_TRUE(state->profile.has_value());
    EXPECT_EQ(state->profile->first_name, QStringLiteral("Dee"));
    EXPECT_EQ(state->profile->zip, QStringLiteral("01101"));
    EXPECT_EQ(state->enrollment, enrollment);
    // The test sets no choice about login codes, so this is the value a first set-up ends with.
    EXPECT_EQ(state->login_codes, true);
    EXPECT_EQ(login.keychain->item(HostState::service, HostState::account)->label,
              QString::fromLatin1(HostState::label));

    const QStringList manifests = ChromeNativeHost::manifestURLs();
    // Two paths are expected; other tests take the first and the last of them, the last being
    // Chromium's.
    ASSERT_EQ(manifests.size(), 2);
    for (const QString& path : manifests) {
        // Makes sure the manifests go under the temporary home, so a test run leaves the
        // developer's own browser settings alone.
        EXPECT_TRUE(path.startsWith(home.path())) << path.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(file.readAll(), ChromeNativeHost::manifest(hostPath));
    }
    EXPECT_EQ(agentSwitch(), true);
}

// The profile is optional: when its load fails, the set-up still succeeds, stores the state
// without it and turns the agent on.
TEST_F(ShoppingAgentEnroll, AFailedProfileLoadStoresTheStateWithoutAProfile)
{
    server.enqueue("GET", kShipping, Reply::json(500, QJsonObject{{"detail", "down"}}));
    didEnroll(registeredKey());
    ASSERT_TRUE(finished());
    EXPECT_TRUE(results.first().has_value());
    ASSERT_TRUE(stored().has_value());
    EXPECT_FALSE(stored()->profile.has_value());
    EXPECT_EQ(agentSwitch(), true);
}

// Each row starts a set-up, changes something before it finishes and expects an error with no
// trace left. One registered key serves all rows.
TEST_F(ShoppingAgentEnroll, AFailureOrAChangeMeanwhileLeavesNothingBehind)
{
    const PurchaseKeyEnrollment enrollment = registeredKey();
    // The user ids are compared exactly: the same id in lower case counts as signed out, even
    // though ids are stored in lower case. Changing the checkout details meanwhile ends in
    // installFailed instead.
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        SetupError error;
    } rows[] = {
        {"signed out", [this] { signedIn.reset(); }, SetupError::signedOut},
        {"another user", [this] { signedIn = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"); },
         SetupError::signedOut},
        {"same user in lower case", [this] { signedIn = kLowerUser; }, SetupError::signedOut},
        {"new checkout details", [] { ShoppingAgentSetup::updateProfile(std::nullopt); }, SetupError::installFailed},
    };
    for (const auto& row : rows) {
        signedIn = kMixedUser;
        results.clear();
        server.enqueue("GET", kShipping, Reply::json(200, QJsonObject{{"email", "dee@example.com"}}));
        didEnroll(enrollment);
        // Runs after didEnroll has returned and before the test waits. The expected errors
        // therefore need the set-up to check again later, not only at its start.
        row.meanwhile();
        ASSERT_TRUE(finished()) << row.name;
        EXPECT_EQ(results.first(), ShoppingAgentSetup::SetupResult(std::unexpected(row.error))) << row.name;
        EXPECT_FALSE(stored().has_value()) << row.name;
        EXPECT_FALSE(QFile::exists(ChromeNativeHost::manifestURLs().first())) << row.name;
        // Expects nullopt, not false: the switch must never have been written.
        EXPECT_EQ(agentSwitch(), std::nullopt) << row.name;
    }

    // A failed registration is handed on as it is, and nothing is loaded.
    signedIn = kMixedUser;
    results.clear();
    // The server keeps the requests of the rows above, so the count is taken now and compared
    // afterwards; an equal count means no profile was asked for.
    const qsizetype requests = server.requests().size();
    const ShoppingAgentSetup::SetupResult unavailable = std::unexpected(
        DeviceKeyEnrollmentError(MandateError::unavailable()));
    didEnroll(std::unexpected(DeviceKeyEnrollmentError(MandateError::unavailable())));
    ASSERT_TRUE(finished());
    EXPECT_EQ(results.first(), unavailable);
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(ShoppingAgentEnroll, AManifestThatCannotBeWrittenUndoesTheSetUp)
{
    // Chromium's folder cannot be made: a file stands where it would go.
    const QString chromium = QFileInfo(QFileInfo(ChromeNativeHost::manifestURLs().last()).absolutePath())
                                 .absolutePath();
    // From the last manifest's path, one step up is its folder and a second step is the browser's
    // folder. A plain file in that place makes creating anything below it fail.
    makeFile(chromium, kPlain);
    server.enqueue("GET", kShipping, Reply::json(200, QJsonObject{{"email", "dee@example.com"}}));
    didEnroll(registeredKey());
    ASSERT_TRUE(finished());
    EXPECT_EQ(results.first(), ShoppingAgentSetup::SetupResult(std::unexpected(SetupError::installFailed)));
    EXPECT_TRUE(log.contains(QStringLiteral("[Orvane] shopping agent setup failed: ")));
    EXPECT_FALSE(stored().has_value());
    // Only the last manifest's place is blocked, so the first one could have been written; after
    // the failure it must be gone as well.
    EXPECT_FALSE(QFile::exists(ChromeNativeHost::manifestURLs().first()));
    EXPECT_EQ(agentSwitch(), std::nullopt);
}

// Pins the short name and the sentence of each error, so a change to either has to be made here
// too.
TEST(SetupErrorTest, SentencesAndNames)
{
    const struct {
        SetupError error;
        const char* name;
        const char* sentence;
    } rows[] = {
        {SetupError::signedOut, "signedOut", "Sign in to Nembry first."},
        {SetupError::hostMissing, "hostMissing",
         "This copy of Nembry has no Chrome helper. Update Nembry and try again."},
        {SetupError::installFailed, "installFailed", "Couldn't set up the Chrome helper on this computer. Try again."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ShoppingAgentSetup::name(row.error), QString::fromUtf8(row.name));
        EXPECT_EQ(ShoppingAgentSetup::description(row.error), QString::fromUtf8(row.sentence));
    }
}

} // namespace
} // namespace orvane
