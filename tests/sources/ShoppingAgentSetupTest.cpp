// The shopping agent's set-up over fakes: the host state it builds, what turning it on, refreshing, updating and
// tearing down leave in the keychain, the manifest folders and the relay file, and the QA-sidecar skips.

#include "sources/ShoppingAgentSetup.h"

#include "ChromeNativeHost.h"
#include "DrainKeychainQueue.h"
#include "HostState.h"
#include "session/HookedClientFixture.h"
#include "shell/ShellServices.h"
#include "sources/OtpOffers.h"

#include "InMemoryLoginKeychain.h"
#include "QtPrinters.h"
#include "StoredHostState.h"
#include "WaitUntil.h"
#include "commerce/CommerceShippingProfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using SetupError = ShoppingAgentSetup::SetupError;
using Op = InMemoryKeychain::Operation;

// The signed-in id is in upper case while the state and the settings keys are expected to carry
// kLower, so code that skips the lowering fails the checks below.
const QString kSetupUser = QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD");
const QString kLower = kSetupUser.toLower();
const QString kSetupOther = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
// Scripted into the fake keychain wherever a test needs an operation refused; the log line in
// UpdateProfile shows it as keychain(-25293).
constexpr KeychainStatus kFailure = KeychainStatus::authFailed;

// Creates missing parent folders first, so callers can name paths in folders that do not exist
// yet. The ASSERTs return from this helper alone: after a failure the calling test carries on.
void writeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    // Set after the data is written, because some callers ask for a file that its owner may not
    // write.
    ASSERT_TRUE(file.setPermissions(permissions));
}

// Only the first name varies, so the tests recognise a profile by it: "Dee", "Saved", "Stale",
// "Old" or "New".
CommerceShippingProfile profile(const QString& first)
{
    CommerceShippingProfile p;
    p.email = QStringLiteral("dee@example.com");
    p.firstName = first;
    p.lastName = QStringLiteral("Lane");
    p.address1 = QStringLiteral("1 Main St");
    p.address2 = QStringLiteral("Apt 2");
    p.city = QStringLiteral("Springfield");
    p.province = QStringLiteral("MA");
    p.country = QStringLiteral("US");
    p.zip = QStringLiteral("01101");
    return p;
}

// The user and audience are the ones the fake purchaseKeyEnrollment expects to be asked for; the
// audience has no trailing slash, unlike the base URL in deps().
PurchaseKeyEnrollment enrollment(const char* device)
{
    return {QUuid::fromString(kLower), QStringLiteral("https://api.nembry.test"),
            QUuid::fromString(QLatin1String(device)), QByteArray(65, '\x04')};
}

// This key and the next differ in the device id alone. One is what the key lookup returns, the
// other what the registration reports, so a test can tell which of them reached the stored state.
const PurchaseKeyEnrollment kStoredKey = enrollment("11111111-2222-4333-8444-555555555555");
const PurchaseKeyEnrollment kOutcomeKey = enrollment("99999999-2222-4333-8444-555555555555");

// Holds the fakes and the paths that the set-up works on. Tests steer it by changing these members
// between calls: the closures made by deps() read them when they run, so a change made while a
// load is waiting is seen by the code that handles the answer.
class ShoppingAgentSetupTest : public HookedClientFixture {
protected:
    std::shared_ptr<InMemoryKeychain> keychain = InMemoryKeychain::create();
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    // An empty value means nobody is signed in. The tests change it while a load is waiting to
    // imitate a sign-out or a change of account.
    std::optional<QString> signedIn = kSetupUser;
    std::optional<PurchaseKeyEnrollment> storedKey = kStoredKey;
    bool qa = false;
    QStringList lines;
    // Shipping loads that were started but not answered, oldest first. Nothing completes until
    // answer() is called, which gives a test the gap in which to change the account, the switch or
    // the saved details.
    QList<std::function<void(ShoppingAgentSetup::ShippingLoad)>> loads;
    QString app;
    QString hostPath;
    QString config;
    QStringList manifests;
    // Outcomes handed to the completion of didEnroll(). Clear this before another round, or
    // finished() returns at once on the earlier outcome.
    QList<ShoppingAgentSetup::SetupResult> results;

    // Only the config folder is created here. The manifest folders are left missing, so a test
    // that finds manifests without planting them also shows that installing creates the folders.
    void SetUp() override
    {
        HookedClientFixture::SetUp();
        app = home.path() + "/bundle/Orvane";
        hostPath = home.path() + "/bundle/orvane-nm-host";
        writeFile(app, "#!/bin/sh\n", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        writeFile(hostPath, "#!/bin/sh\n", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        config = home.path() + "/config";
        QDir().mkpath(config);
        manifests = {home.path() + "/xdg/google-chrome/NativeMessagingHosts/com.orvane.nm_host.json",
                     home.path() + "/xdg/chromium/NativeMessagingHosts/com.orvane.nm_host.json"};
    }

    // Builds a new set for each call. The closures capture the fixture, so they must not run after
    // it is gone.
    ShoppingAgentSetup::Dependencies deps()
    {
        ShoppingAgentSetup::Dependencies d;
        d.signedInUserID = [this] { return signedIn; };
        d.defaults = [this] { return defaults; };
        // The pointer is copied here, unlike the members read through the closures: a test that
        // replaces the keychain has to call deps() again for the new one to be used.
        d.keychain = keychain;
        d.loadShipping = [this](EngineClient&, std::function<void(ShoppingAgentSetup::ShippingLoad)> done) {
            loads.append(std::move(done));
        };
        // The expectations check each lookup made during a test: the key is asked for under this
        // user and under the audience with the trailing slash of apiBaseURL removed.
        d.purchaseKeyEnrollment = [this](const QUuid& user,
                                         const QString& audience) -> std::optional<PurchaseKeyEnrollment> {
            EXPECT_EQ(user, QUuid::fromString(kLower));
            EXPECT_EQ(audience, QStringLiteral("https://api.nembry.test"));
            return storedKey;
        };
        d.configDirectory = [this] { return config; };
        d.manifestPaths = [this] { return manifests; };
        d.executablePath = [this] { return std::optional<QString>(app); };
        d.apiBaseURL = [] { return QStringLiteral("https://api.nembry.test/"); };
        d.agentKeychainService = [] { return QStringLiteral("com.orvane.agent"); };
        d.isQASidecar = [this] { return qa; };
        d.systemLog = [this](const QString& line) { lines.append(line); };
        return d;
    }

    // Completes the oldest waiting shipping load.
    void answer(ShoppingAgentSetup::ShippingLoad loaded)
    {
        // Stops here if no load was started, since takeFirst() must not be called on an empty
        // list.
        ASSERT_FALSE(loads.isEmpty());
        loads.takeFirst()(std::move(loaded));
        // What the answer writes to the keyring, it writes on the keychain thread.
        ASSERT_TRUE(drainKeychainQueue());
    }
    static ShoppingAgentSetup::ShippingLoad loaded(std::optional<CommerceShippingProfile> p)
    {
        return ShoppingAgentSetup::ShippingLoad(std::move(p));
    }
    static ShoppingAgentSetup::ShippingLoad failedLoad()
    {
        return ShoppingAgentSetup::ShippingLoad(std::unexpected(RequestError(AuthSessionError::storage)));
    }

    // The enrolled user is fixed to kSetupUser whatever signedIn holds, so that a test can make
    // the two disagree. The completion appends to the fixture's results, so a test should wait
    // with finished() before it ends.
    void didEnroll(const DeviceKeyEnrollmentResult& outcome)
    {
        ShoppingAgentSetup::didEnroll(
            outcome, kSetupUser, hostPath, *client, [this](ShoppingAgentSetup::SetupResult r) { results.append(r); },
            deps());
    }
    bool finished()
    {
        return waitUntil([this] { return !results.isEmpty(); }, 10s);
    }

    std::optional<HostState> stored() const { return storedHostState(*keychain); }
    // Puts the state straight into the fake, under the service and account the set-up uses,
    // without going through the code under test.
    void store(const HostState& state)
    {
        InMemoryKeychain::Item item;
        item.service = QString::fromLatin1(HostState::service);
        item.account = QString::fromLatin1(HostState::account);
        item.data = QJsonDocument(state.encode()).toJson(QJsonDocument::Compact);
        keychain->put(item);
    }
    // Like store(), but with arbitrary bytes, for an item that does not decode as a state.
    void putRaw(const QByteArray& data)
    {
        InMemoryKeychain::Item item;
        item.service = QString::fromLatin1(HostState::service);
        item.account = QString::fromLatin1(HostState::account);
        item.data = data;
        keychain->put(item);
    }
    // Uses the set-up's own hostState() and passes no enrollment. The login-code switch in the
    // result follows the otpRelayEnabled setting at the time of the call.
    HostState stateFor(const QString& user, std::optional<CommerceShippingProfile> p = std::nullopt)
    {
        return ShoppingAgentSetup::hostState(user, p, std::nullopt, deps());
    }

    QString relayFile() const { return config + "/" + QString::fromLatin1(OtpOffers::kRelayFileName); }
    // True if either file exists, so expecting false demands that both are gone.
    bool anyManifest() const { return QFile::exists(manifests[0]) || QFile::exists(manifests[1]); }
    // Compares whole contents, so the "{}" that plantLeftovers() writes does not count as an
    // installed manifest.
    bool bothManifests() const
    {
        for (const QString& path : manifests) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != ChromeNativeHost::manifest(hostPath))
                return false;
        }
        return true;
    }
    // Leaves what an earlier set-up would: both manifest files, the relay file and a readable
    // state. The files hold just "{}", so removal cannot depend on their contents being valid.
    void plantLeftovers()
    {
        for (const QString& path : manifests)
            writeFile(path, "{}", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        writeFile(relayFile(), "{}", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        store(stateFor(kSetupUser));
    }
    // Switching off stores an explicit false. That differs from a missing setting, which
    // agentSwitch() reports as nullopt and which the tests use to show that the switch was never
    // set.
    void switchOn(bool on = true) { defaults->setBool(QStringLiteral("shoppingAgentEnabled:") + kLower, on); }
    std::optional<bool> agentSwitch() const
    {
        return defaults->boolValue(QStringLiteral("shoppingAgentEnabled:") + kLower);
    }
    // The key carries no user id: one flag serves whichever account is signed in.
    std::optional<bool> pending() const { return defaults->boolValue(QStringLiteral("shoppingAgentTeardownPending")); }
};

TEST_F(ShoppingAgentSetupTest, HostStateFromItsInputs)
{
    EXPECT_EQ(stateFor(kSetupUser).user_id, kLower);
    EXPECT_EQ(stateFor(kSetupUser).agent_keychain_service, QStringLiteral("com.orvane.agent"));

    const struct {
        const char* base;
        const char* audience;
    } audiences[] = {{"https://x/", "https://x"},
                     {"https://x//", "https://x"},
                     {"http://127.0.0.1:8420", "http://127.0.0.1:8420"},
                     {"//https://x/", "https://x"}};
    for (const auto& row : audiences) {
        auto d = deps();
        d.apiBaseURL = [&row] { return QString::fromLatin1(row.base); };
        EXPECT_EQ(ShoppingAgentSetup::hostState(kSetupUser, std::nullopt, std::nullopt, d).audience,
                  QString::fromLatin1(row.audience))
            << row.base;
    }

    const HostState full = ShoppingAgentSetup::hostState(kSetupUser, profile("Dee"), kStoredKey, deps());
    ASSERT_TRUE(full.profile);
    EXPECT_EQ(*full.profile, (ShippingProfile{"dee@example.com", "Dee", "Lane", "1 Main St", "Apt 2", "Springfield",
                                              "MA", "US", "01101"}));
    EXPECT_EQ(full.enrollment, kStoredKey);
    EXPECT_FALSE(stateFor(kSetupUser).profile);

    // A missing setting counts as on; only a stored false turns login codes off. The rows share
    // one settings store, so the missing case has to remove the key rather than leave it alone.
    const struct {
        std::optional<bool> relay;
        bool loginCodes;
    } relays[] = {{std::nullopt, true}, {true, true}, {false, false}};
    for (const auto& row : relays) {
        const QString key = QStringLiteral("otpRelayEnabled:") + kLower;
        if (row.relay)
            defaults->setBool(key, *row.relay);
        else
            defaults->remove(key);
        EXPECT_EQ(stateFor(kSetupUser).login_codes, row.loginCodes);
    }
}

TEST_F(ShoppingAgentSetupTest, DidEnrollOutcomes)
{
    // A failed registration is handed on in a later turn; nothing is loaded.
    const DeviceKeyEnrollmentError refused(MandateError::unavailable());
    didEnroll(std::unexpected(refused));
    EXPECT_TRUE(results.isEmpty());
    ASSERT_TRUE(finished());
    EXPECT_EQ(results,
              QList<ShoppingAgentSetup::SetupResult>{std::unexpected(ShoppingAgentSetup::SetupFailure(refused))});
    EXPECT_TRUE(loads.isEmpty());

    // Each change happens after the load has started and before it is answered, so it is the check
    // made on the answer that must catch it. Ids are compared exactly: the same user in lower case
    // counts as signed out. Saving checkout details makes the waiting set-up fail with
    // installFailed instead of writing the older profile.
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        SetupError error;
    } changes[] = {
        {"signed out", [this] { signedIn.reset(); }, SetupError::signedOut},
        {"another user", [this] { signedIn = kSetupOther; }, SetupError::signedOut},
        {"same user in lower case", [this] { signedIn = kLower; }, SetupError::signedOut},
        {"checkout details saved", [this] { ShoppingAgentSetup::updateProfile(profile("New"), deps()); },
         SetupError::installFailed},
    };
    for (const auto& row : changes) {
        signedIn = kSetupUser;
        results.clear();
        didEnroll(kOutcomeKey);
        // Exactly one load waits in each round, because answer() takes it off the list.
        ASSERT_EQ(loads.size(), 1) << row.name;
        row.meanwhile();
        answer(loaded(profile("Dee")));
        ASSERT_TRUE(finished()) << row.name;
        EXPECT_EQ(results.first(), ShoppingAgentSetup::SetupResult(std::unexpected(row.error))) << row.name;
        EXPECT_FALSE(stored()) << row.name;
        EXPECT_FALSE(anyManifest()) << row.name;
        EXPECT_EQ(agentSwitch(), std::nullopt) << row.name;
    }
}

TEST_F(ShoppingAgentSetupTest, DidEnrollWritesEverythingOrTearsDown)
{
    // A failed load: the state without a profile, the enrollment of the stored key.
    didEnroll(kOutcomeKey);
    answer(failedLoad());
    ASSERT_TRUE(finished());
    EXPECT_TRUE(results.first().has_value());
    ASSERT_TRUE(stored());
    EXPECT_FALSE(stored()->profile);
    // The outcome carried kOutcomeKey, but the state holds the key returned by the lookup.
    EXPECT_EQ(stored()->enrollment, kStoredKey);
    EXPECT_EQ(stored()->user_id, kLower);
    EXPECT_EQ(keychain->item(HostState::service, HostState::account)->label, QString::fromLatin1(HostState::label));
    EXPECT_TRUE(bothManifests());
    EXPECT_TRUE(OtpOffers::relayFileEnabled(kLower, config));
    EXPECT_EQ(agentSwitch(), true);

    // The keychain refuses the write: everything goes, the pending flag is not touched.
    defaults->remove(QStringLiteral("shoppingAgentEnabled:") + kLower);
    results.clear();
    // The state, manifests and relay file of the first half are still in place, so the checks
    // below show that a failed set-up removes what was there before, not merely that it writes
    // nothing new.
    keychain->script(Op::add, kFailure);
    didEnroll(kOutcomeKey);
    answer(loaded(profile("Dee")));
    ASSERT_TRUE(finished());
    EXPECT_EQ(results.first(), ShoppingAgentSetup::SetupResult(std::unexpected(SetupError::installFailed)));
    EXPECT_TRUE(lines.first().startsWith("[Orvane] shopping agent setup failed: ")) << lines.first().toStdString();
    EXPECT_FALSE(stored());
    EXPECT_FALSE(anyManifest());
    EXPECT_FALSE(QFile::exists(relayFile()));
    EXPECT_EQ(agentSwitch(), std::nullopt);
    EXPECT_EQ(pending(), std::nullopt);
}

TEST_F(ShoppingAgentSetupTest, RefreshTearsDownWhenItNoLongerApplies)
{
    // The first three rows each break one condition: a signed-in user, the switch, the helper
    // file. The last repeats the signed-out case with a keychain that refuses the removal.
    const struct {
        const char* name;
        std::optional<QString> user;
        bool on;
        bool helper;
        bool deleteFails;
        std::optional<bool> pendingAfter;
    } rows[] = {
        {"signed out", std::nullopt, true, true, false, std::nullopt},
        {"switch off", kSetupUser, false, true, false, std::nullopt},
        {"no helper", kSetupUser, true, false, false, std::nullopt},
        {"delete fails", std::nullopt, true, true, true, true},
    };
    for (const auto& row : rows) {
        plantLeftovers();
        // Starts as true so that both outcomes show: a complete teardown clears the flag, and a
        // refused keychain removal leaves it true.
        defaults->setBool(QStringLiteral("shoppingAgentTeardownPending"), true);
        signedIn = row.user;
        switchOn(row.on);
        // refresh() is given no helper path. It knows only the app's path from deps(), and the
        // helper lies in the same folder, so deleting that file is enough to make it missing.
        if (!row.helper)
            QFile::remove(hostPath);
        if (row.deleteFails)
            keychain->script(Op::remove, kFailure);
        ShoppingAgentSetup::refresh(*client, deps());
        // The keychain removal may still be queued when refresh() returns; without this wait the
        // checks on the item and the flag could run too early.
        ASSERT_TRUE(drainKeychainQueue());
        EXPECT_TRUE(loads.isEmpty()) << row.name;
        EXPECT_FALSE(anyManifest()) << row.name;
        EXPECT_FALSE(QFile::exists(relayFile())) << row.name;
        // Only the keychain item outlives a refused removal; the manifests and the relay file are
        // gone even then.
        EXPECT_EQ(stored().has_value(), row.deleteFails) << row.name;
        EXPECT_EQ(pending(), row.pendingAfter) << row.name;
        writeFile(hostPath, "#!/bin/sh\n", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(ShoppingAgentSetupTest, RefreshAfterItsLoad)
{
    switchOn();
    // The load answers: the state is written afresh.
    ShoppingAgentSetup::refresh(*client, deps());
    answer(loaded(profile("Dee")));
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->profile->first_name, QStringLiteral("Dee"));
    EXPECT_EQ(stored()->enrollment, kStoredKey);
    EXPECT_TRUE(bothManifests());

    // Details saved while waiting: the manifests come back, the enrollment is updated, the saved details stay.
    for (const QString& path : manifests)
        QFile::remove(path);
    ShoppingAgentSetup::refresh(*client, deps());
    // Saved between the start of the load and its answer, so the "Stale" profile that arrives
    // afterwards must not replace it.
    ASSERT_TRUE(ShoppingAgentSetup::updateProfile(profile("Saved"), deps()));
    // Changed after refresh() has started, yet the state ends up with this key: the enrollment is
    // looked up when the answer arrives, not when the load begins.
    storedKey = kOutcomeKey;
    answer(loaded(profile("Stale")));
    EXPECT_EQ(stored()->profile->first_name, QStringLiteral("Saved"));
    EXPECT_EQ(stored()->enrollment, kOutcomeKey);
    EXPECT_TRUE(bothManifests());

    // A failed load does the same.
    storedKey = kStoredKey;
    // No details are saved during this wait. The failed load alone must keep the stored profile,
    // while the enrollment still moves back to kStoredKey.
    ShoppingAgentSetup::refresh(*client, deps());
    answer(failedLoad());
    EXPECT_EQ(stored()->profile->first_name, QStringLiteral("Saved"));
    EXPECT_EQ(stored()->enrollment, kStoredKey);

    // The account changed or the switch went off while waiting: nothing is written.
    const struct {
        const char* name;
        std::function<void()> meanwhile;
    } rows[] = {
        {"signed out", [this] { signedIn.reset(); }},
        {"another user", [this] { signedIn = kSetupOther; }},
        {"switch off", [this] { switchOn(false); }},
    };
    for (const auto& row : rows) {
        signedIn = kSetupUser;
        switchOn();
        for (const QString& path : manifests)
            QFile::remove(path);
        // A write can reach the keychain as an add or as an update, so both are counted. The steps
        // above have already written, hence the comparison with an earlier count instead of zero.
        const int adds = keychain->count(Op::add) + keychain->count(Op::update);
        ShoppingAgentSetup::refresh(*client, deps());
        row.meanwhile();
        answer(loaded(profile("Late")));
        EXPECT_EQ(keychain->count(Op::add) + keychain->count(Op::update), adds) << row.name;
        EXPECT_FALSE(anyManifest()) << row.name;
    }
}

TEST_F(ShoppingAgentSetupTest, Teardown)
{
    // The result is true when nothing is left behind, including when the manifests were missing
    // from the start. A manifest path that cannot be cleared or a refused keychain removal makes
    // it false.
    const struct {
        const char* name;
        bool manifestsGone;
        bool folderAtManifest;
        bool deleteFails;
        bool result;
    } rows[] = {
        {"everything present", false, false, false, true},
        {"manifests already gone", true, false, false, true},
        {"a folder where a manifest was", true, true, false, false},
        {"keychain delete fails", false, false, true, false},
    };
    for (const auto& row : rows) {
        lines.clear();
        plantLeftovers();
        if (row.manifestsGone)
            for (const QString& path : manifests)
                QFile::remove(path);
        // Writing a file below the manifest path makes that path a folder with something in it,
        // which cannot be removed as a file. The row also sets manifestsGone, because the planted
        // file would otherwise stand where the folder has to go.
        if (row.folderAtManifest)
            writeFile(manifests[1] + "/inside", "x", QFileDevice::ReadOwner);
        if (row.deleteFails)
            keychain->script(Op::remove, kFailure);
        EXPECT_EQ(ShoppingAgentSetup::teardown(deps()), row.result) << row.name;
        EXPECT_FALSE(QFile::exists(relayFile())) << row.name;
        // Only the first path is checked, since the folder row leaves its folder at the second.
        EXPECT_FALSE(QFile::exists(manifests[0])) << row.name;
        // In the folder row the item is still removed: one step that fails does not keep the
        // others from running.
        EXPECT_EQ(stored().has_value(), row.deleteFails) << row.name;
        EXPECT_EQ(!lines.isEmpty() && lines.first().startsWith("[Orvane] shopping agent handoff item not removed: "),
                  row.deleteFails)
            << row.name;
        // Clears the folder so that the next row can plant a file at the same path.
        QDir(manifests[1]).removeRecursively();
    }
}

TEST_F(ShoppingAgentSetupTest, UpdatesTouchOnlyThisUsersReadableState)
{
    // In each row there is no state that may be changed: it belongs to someone else, is missing,
    // does not decode, cannot be read, or no user is given. Both updates must return false without
    // reaching the writer.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::optional<QString> user;
    } rows[] = {
        {"another user's state", [this] { store(stateFor(kSetupOther)); }, kSetupUser},
        {"no state", [] {}, kSetupUser},
        {"undecodable state", [this] { putRaw("not json"); }, kSetupUser},
        {"unreadable state",
         [this] {
             store(stateFor(kSetupUser));
             keychain->script(Op::copy, kFailure);
         },
         kSetupUser},
        {"no user", [this] { store(stateFor(kSetupUser)); }, std::nullopt},
    };
    for (const auto& row : rows) {
        // A new keychain drops the item and the scripted failure of the previous row. It is made
        // again before the second update so that both calls start from the same arrangement.
        keychain = InMemoryKeychain::create();
        row.arrange();
        int writes = 0;
        // Only counts its calls and reports success, so a count of zero shows that the update gave
        // up before writing.
        const ShoppingAgentSetup::Writer writer = [&writes](const HostState&) -> std::expected<void, QString> {
            ++writes;
            return {};
        };
        EXPECT_FALSE(ShoppingAgentSetup::updateEnrollment(row.user, kStoredKey, writer, deps())) << row.name;
        keychain = InMemoryKeychain::create();
        row.arrange();
        EXPECT_FALSE(ShoppingAgentSetup::setLoginCodes(row.user, false, writer, deps())) << row.name;
        EXPECT_EQ(writes, 0) << row.name;
    }

    // This user's state: the enrollment update also refreshes the relay switch; the login-code update sets it alone.
    keychain = InMemoryKeychain::create();
    store(ShoppingAgentSetup::hostState(kSetupUser, profile("Dee"), std::nullopt, deps()));
    // Set after the state was stored with login codes on, so the false read back below can come
    // only from the enrollment update reading the setting again.
    defaults->setBool(QStringLiteral("otpRelayEnabled:") + kLower, false);
    // With an empty writer the update uses its normal way of writing, which stores the state and
    // also installs the manifests.
    EXPECT_TRUE(ShoppingAgentSetup::updateEnrollment(kSetupUser, kStoredKey, {}, deps()));
    EXPECT_EQ(stored()->enrollment, kStoredKey);
    EXPECT_EQ(stored()->login_codes, false);
    EXPECT_EQ(stored()->profile->first_name, QStringLiteral("Dee"));
    EXPECT_TRUE(bothManifests());
    // The setting still says false here, so the true that is stored comes from the argument and
    // not from the setting.
    EXPECT_TRUE(ShoppingAgentSetup::setLoginCodes(kSetupUser, true, {}, deps()));
    EXPECT_EQ(stored()->login_codes, true);
    EXPECT_EQ(stored()->enrollment, kStoredKey);

    // A failing writer is logged and reported.
    const ShoppingAgentSetup::Writer failing = [](const HostState&) -> std::expected<void, QString> {
        return std::unexpected(QStringLiteral("hostMissing"));
    };
    EXPECT_FALSE(ShoppingAgentSetup::updateEnrollment(kSetupUser, kStoredKey, failing, deps()));
    EXPECT_FALSE(ShoppingAgentSetup::setLoginCodes(kSetupUser, true, failing, deps()));
    // The list is never cleared in this test, so the exact match also shows that the refused and
    // the successful updates above logged nothing.
    EXPECT_EQ(lines, (QStringList{"[Orvane] shopping agent enrollment update failed: hostMissing",
                                  "[Orvane] shopping agent login-code switch not handed to the host: hostMissing"}));
}

TEST_F(ShoppingAgentSetupTest, UpdateProfile)
{
    // The update returns true when it does not apply, when the new details are written, and when a
    // failed write is followed by removal of the old item. It returns false only when the write
    // fails and the old details cannot be removed either.
    const struct {
        const char* name;
        std::optional<QString> user;
        bool on;
        bool helper;
        bool deleteFails;
        bool result;
        std::optional<QString> firstName; // the stored profile after; none: the item is gone
        QStringList lines;
    } rows[] = {
        {"signed out", std::nullopt, true, true, false, true, "Old", {}},
        {"switch off", kSetupUser, false, true, false, true, "Old", {}},
        {"written", kSetupUser, true, true, false, true, "New", {}},
        {"no helper, item removed",
         kSetupUser,
         true,
         false,
         false,
         true,
         std::nullopt,
         {"[Orvane] shopping agent profile update failed: hostMissing"}},
        {"no helper, removal fails",
         kSetupUser,
         true,
         false,
         true,
         false,
         "Old",
         {"[Orvane] shopping agent profile update failed: hostMissing",
          "[Orvane] shopping agent handoff not removed after a failed update: keychain(-25293)"}},
    };
    for (const auto& row : rows) {
        lines.clear();
        store(stateFor(kSetupUser, profile("Old")));
        signedIn = row.user;
        switchOn(row.on);
        if (!row.helper)
            QFile::remove(hostPath);
        if (row.deleteFails)
            keychain->script(Op::remove, kFailure);
        // The counter is static and other tests move it too, so only the difference is compared.
        const qint64 before = ShoppingAgentSetup::profileGeneration();
        EXPECT_EQ(ShoppingAgentSetup::updateProfile(profile("New"), deps()), row.result) << row.name;
        // It rises by one in all rows, even when the user is signed out, the switch is off or the
        // write fails.
        EXPECT_EQ(ShoppingAgentSetup::profileGeneration(), before + 1) << row.name;
        EXPECT_EQ(stored() ? std::optional<QString>(stored()->profile->first_name) : std::nullopt, row.firstName)
            << row.name;
        EXPECT_EQ(lines, row.lines) << row.name;
        // A failed update removes the handoff but leaves the user's switch as it was.
        EXPECT_EQ(agentSwitch(), row.on) << row.name;
        writeFile(hostPath, "#!/bin/sh\n", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(ShoppingAgentSetupTest, QASidecarSkips)
{
    qa = true;
    switchOn();
    store(stateFor(kSetupUser));
    // Taken after the state is stored, so the comparisons below cover the calls of the set-up
    // itself, and they catch reads as well as writes.
    const int calls = keychain->calls().size();
    ShoppingAgentSetup::refresh(*client, deps());
    // The skipped calls report success, so their callers go on as if the work had been done.
    EXPECT_TRUE(ShoppingAgentSetup::apply(stateFor(kSetupUser), hostPath, deps()));
    EXPECT_TRUE(ShoppingAgentSetup::install(hostPath, deps()));
    EXPECT_TRUE(ShoppingAgentSetup::teardown(deps()));
    EXPECT_EQ(lines, (QStringList{"[QA sidecar] skipped refresh()", "[QA sidecar] skipped apply()",
                                  "[QA sidecar] skipped install()", "[QA sidecar] skipped teardown()"}));
    lines.clear();
    // The two updates differ from the calls above: they return false and log nothing.
    EXPECT_FALSE(ShoppingAgentSetup::updateEnrollment(kSetupUser, kStoredKey, {}, deps()));
    EXPECT_FALSE(ShoppingAgentSetup::setLoginCodes(kSetupUser, false, {}, deps()));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(keychain->calls().size(), calls);
    EXPECT_TRUE(loads.isEmpty());
    EXPECT_FALSE(anyManifest());
    EXPECT_EQ(pending(), std::nullopt);

    // Turning on still sets the switch: apply "succeeded".
    defaults->remove(QStringLiteral("shoppingAgentEnabled:") + kLower);
    // Turning on is not skipped as a whole. It still loads the shipping details and waits for the
    // answer; what is skipped is the writing, as the unchanged call count at the end shows.
    didEnroll(kOutcomeKey);
    answer(loaded(std::nullopt));
    ASSERT_TRUE(finished());
    EXPECT_TRUE(results.first().has_value());
    EXPECT_EQ(agentSwitch(), true);
    EXPECT_EQ(keychain->calls().size(), calls);
}

TEST_F(ShoppingAgentSetupTest, CurrentStateNamesTheStoredUser)
{
    // currentState() takes no dependencies, so the login keychain itself has to be replaced by a
    // fake for this test.
    InMemoryLoginKeychain login(home.path());
    EXPECT_EQ(ShoppingAgentSetup::currentState(), std::nullopt);
    login.put(HostState::service, HostState::account, "not json");
    // An item that does not decode gives the same answer as no item at all.
    EXPECT_EQ(ShoppingAgentSetup::currentState(), std::nullopt);
    login.put(HostState::service, HostState::account, QJsonDocument(stateFor(kSetupUser).encode()).toJson());
    EXPECT_EQ(ShoppingAgentSetup::currentState(), kLower);
}

// Runs the live shell services rather than deps(), to show that the hooks lead to the real set-up:
// each must remove a planted manifest and the stored item.
TEST_F(ShoppingAgentSetupTest, TheShellHooksReachTheSetUp)
{
    InMemoryLoginKeychain login(home.path());
    const ShellServices services = ShellServices::live();
    const QStringList live = ChromeNativeHost::manifestURLs();
    const struct {
        const char* name;
        std::function<void()> run;
    } rows[] = {
        {"teardown",
         [&services] {
             std::optional<bool> removed;
             services.shoppingAgentTeardown([&removed](bool r) { removed = r; });
             // The result arrives through a callback that writes to a local variable, so the row
             // has to wait for it before returning.
             ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
             EXPECT_TRUE(*removed);
         }},
        {"refresh while signed out", [&services] { services.refreshShoppingAgent(); }},
    };
    for (const auto& row : rows) {
        writeFile(live.first(), "{}", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        login.put(HostState::service, HostState::account, "{}");
        // Signing out is what makes refresh() tear down; the teardown row needs no such condition.
        // The name is wrapped in a std::string so that the text is compared and not the pointers.
        if (std::string(row.name) != "teardown")
            signOut();
        row.run();
        // The refresh hook has no completion callback, so draining the queue is how the test knows
        // that the keychain work is done.
        ASSERT_TRUE(drainKeychainQueue());
        EXPECT_FALSE(QFile::exists(live.first())) << row.name;
        EXPECT_FALSE(login.has(HostState::service, HostState::account)) << row.name;
    }
}

} // namespace
} // namespace orvane
