/*
 * Starts an engine process on a temporary database, signs a client in as the demo account, and
 * drives device-key enrolment and feature leases through it. An enrolment stores a key in the
 * in-memory keychain and registers it with the engine, so the tests read both the keychain record
 * and the engine's database to see that they agree. The client can be rebuilt on the same
 * environment to act as a restart, while the engine, its database and the keychain live on for the
 * whole test.
 */
#include "BuildPaths.h"
#include "EngineStore.h"
#include "authorization/PurchaseSigningKey.h"
#include "engine/EngineClient.h"
#include "platform/core/KeychainInMemory.h"

#include "AwaitValue.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/PendingFeature.h"
#include "standins/engine/EngineTestKit.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Has to match the account that signs in, since both the keychain record and the engine's rows are
// looked up by this id.
const QUuid kDemoUser = QUuid::fromString(QLatin1String("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8"));
const QString kDeviceKeyFeature = QStringLiteral("commerce_executor_device_key_v1");
const QString kLocalFeature = QStringLiteral("contacts_name_backfill_v2");

// The app's client against the real engine with the demo seed, signed in as the demo account; the live signing key
// keeps its record in an in-memory login keychain.
class FeatureEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::shared_ptr<InMemoryKeychain> keychain = InMemoryKeychain::create();
    // The opener that was in place before the test, kept so that TearDown can put it back.
    Keychain::LoginOpener previousOpener;
    std::unique_ptr<EngineClient> client;
    // Gains one entry each time the client calls its updateEnrollment hook.
    QList<PurchaseKeyEnrollment> updates;
    // Kept so that every client made by startClient gets the same hooks and defaults.
    EngineClientEnvironment m_env;

    void SetUp() override
    {
        // The lambda captures the fixture, so it must not stay installed once the fixture is gone.
        previousOpener = Keychain::setLoginOpener(
            [this](const QString&) -> std::expected<KeychainRef, KeychainStatus> { return keychain; });
        ASSERT_TRUE(engine.start({"--db", dbPath(), "--anon-key", "anon", "--seed", engine::test::demoSeedPath()}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        EngineClientEnvironment env = EngineClientEnvironment::live();
        // Drops the live hooks, so that the one set below is the only one the client is given
        // here.
        env.hooks = {};
        env.hooks.updateEnrollment = [this](const std::optional<QString>&, const PurchaseKeyEnrollment& enrollment) {
            updates.append(enrollment);
            return true;
        };
        env.defaults = [this] { return home.defaults(); };
        env.bundleIdentifier = [] { return std::optional<QString>(); };
        m_env = env;
        startClient();
    }
    // A new client, as a new start of the app makes.
    void startClient()
    {
        // The old client is destroyed first; with the assignment alone the new client would be
        // built while the old one was still alive.
        client.reset();
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false, m_env);
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));
    }
    void TearDown() override { Keychain::setLoginOpener(std::move(previousOpener)); }

    QString dbPath() const { return data.filePath("engine.sqlite"); }
    // Builds a new object on each call, so what it reports is not left over from an object used
    // for enrolling.
    PurchaseSigningKey key() const { return PurchaseSigningKey(kDemoUser, engine.baseURL()); }

    DeviceKeyEnrollmentResult enroll()
    {
        return awaitValue<DeviceKeyEnrollmentResult>([&](auto done) { client->enrollPurchaseDeviceKey(done); });
    }
    QStringList pendingKeys()
    {
        QStringList keys;
        for (const PendingFeature& f :
             awaitValue<QList<PendingFeature>>([&](auto done) { client->fetchPendingFeatures(done); }))
            keys.append(f.feature_key);
        return keys;
    }
    // Posts a registration body as given, without going through enrollPurchaseDeviceKey, so a test
    // can send altered or repeated bodies.
    RequestOutcome<QMap<QString, QString>> postRegistration(const QJsonObject& body)
    {
        using Outcome = RequestOutcome<QMap<QString, QString>>;
        return awaitValue<Outcome>([&](auto done) {
            client->request<QMap<QString, QString>>("POST", "/commerce/device-keys", body, RequestTimeout::s10, true,
                                                    {}, done);
        });
    }
    // Marks the stored key as one of an older version, so the next enrolment replaces it.
    void ageStoredKey()
    {
        const QString account = PurchaseSigningKey::account(kDemoUser);
        auto item = keychain->item(QString::fromLatin1(PurchaseSigningKey::service), account);
        ASSERT_TRUE(item.has_value());
        auto record = StoredPurchaseKey::decode(QJsonDocument::fromJson(item->data).object());
        ASSERT_TRUE(record.has_value());
        // Only the version is changed in the decoded record, so the version alone is what makes
        // the next enrolment replace the key.
        record->keyVersion = 1;
        item->data = record->encode();
        keychain->put(*item);
    }
    // The account's registered keys that are not retired.
    QStringList activeKeys() const
    {
        // Opens the engine's database anew on each call while the engine is running, so the answer
        // reflects what has been written by then.
        auto store = engine::EngineStore::open(dbPath());
        EXPECT_TRUE(store.has_value());
        auto keys = (*store)->activeDeviceKeys(kDemoUser.toString(QUuid::WithoutBraces));
        EXPECT_TRUE(keys.has_value());
        return keys.value_or(QStringList());
    }
    // What the engine keeps about a device id: the id that replaced it (empty while current), none when unknown.
    std::optional<QString> replacementOf(const QUuid& deviceID) const
    {
        auto store = engine::EngineStore::open(dbPath());
        EXPECT_TRUE(store.has_value());
        auto found = (*store)->deviceKeyReplacement(deviceID.toString(QUuid::WithoutBraces));
        EXPECT_TRUE(found.has_value());
        // The outer result says whether the query worked and the inner optional whether the id is
        // known. A failed query also returns none, but the expectation above has then already
        // failed.
        return found ? *found : std::nullopt;
    }
};

TEST_F(FeatureEndToEnd, EnrolmentRegistersReplacesAndRefusesChangedProofs)
{
    ASSERT_TRUE(pendingKeys().contains(kDeviceKeyFeature));

    // First enrolment: leased, registered, reported; the feature leaves the list.
    const auto first = enroll();
    ASSERT_TRUE(first.has_value());
    // The enrolment handed to the caller must be the same one the keychain record now holds as
    // registered.
    EXPECT_EQ(key().registeredEnrollment().value(), *first);
    EXPECT_FALSE(pendingKeys().contains(kDeviceKeyFeature));
    EXPECT_EQ(replacementOf(first->deviceID), QString());
    // The hook need not have run by the time the enrolment completes, so the count is waited for.
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 1; }, 15s));

    // Again with an outdated key: the feature is done, so the new key goes in through the completed path and
    // replaces the first.
    ageStoredKey();
    const auto second = enroll();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->deviceID, first->deviceID);
    EXPECT_EQ(key().registeredEnrollment().value(), *second);
    EXPECT_EQ(replacementOf(first->deviceID), second->deviceID.toString(QUuid::WithoutBraces));
    EXPECT_EQ(replacementOf(second->deviceID), QString());
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 2; }, 15s));

    // A registration whose proof does not match what it registers is refused; the same registration unchanged is taken
    // once, and never again.
    ageStoredKey();
    // Makes the new key and its signed registration locally without posting it, so the engine does
    // not know this device id yet.
    const auto registration = key().enroll();
    ASSERT_TRUE(registration.has_value());
    const QJsonObject body = EngineClient::deviceKeyBody(*registration);
    const QString payload = body.value("signed_payload").toString();
    // Each row changes one field of a valid registration and leaves the rest alone. The replaced
    // public key is a real one from the first enrolment, and the changed signature keeps its
    // length, so the refusals come from the mismatch and not from a malformed field.
    const struct {
        const char* name;
        const char* key;
        QJsonValue value;
    } tampered[] = {
        {"another audience in the proof", "signed_payload",
         QString(payload).replace(engine.baseURL(), "http://other.example")},
        {"another device id", "device_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {"another public key", "public_key", QString::fromLatin1(first->publicKey.toBase64())},
        {"another signature", "signature", body.value("signature").toString().replace(10, 4, "AAAA")},
    };
    for (const auto& row : tampered) {
        SCOPED_TRACE(row.name);
        // Copied afresh for each row, so that the changes do not add up.
        QJsonObject changed = body;
        changed.insert(row.key, row.value);
        const auto refused = postRegistration(changed);
        ASSERT_FALSE(refused.has_value());
        const auto* error = std::get_if<EngineAPIError>(&refused.error());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, EngineAPIError::Kind::validationError);
        // A refused registration must leave nothing behind: the device id is still unknown, not
        // merely inactive.
        EXPECT_EQ(replacementOf(registration->enrollment.deviceID), std::nullopt);
    }
    const auto taken = postRegistration(body);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->value("device_id"), registration->enrollment.deviceID.toString(QUuid::WithoutBraces));
    EXPECT_TRUE(postRegistration(body).has_value()) << "the same key again is taken as it stands";

    // Once a newer key replaced it, that key's registration is refused.
    ageStoredKey();
    ASSERT_TRUE(enroll().has_value());
    const auto retired = postRegistration(body);
    ASSERT_FALSE(retired.has_value());
    // The request id is taken from the received error itself, so the comparison covers the kind
    // and the message, whatever the id is.
    EXPECT_EQ(std::get<EngineAPIError>(retired.error()),
              EngineAPIError::validationError("device key revoked or already registered",
                                              std::get<EngineAPIError>(retired.error()).requestId));
}

// Whatever became of the key or the sign-in since the key was registered, the next registration succeeds and the
// engine holds exactly one active key for this computer.
TEST_F(FeatureEndToEnd, AComputerKeepsOneActiveKeyThroughSignOutsRestartsAndLostKeys)
{
    // The cases run in order on the same engine and account, so each starts with the key the
    // previous one left. Any key not retired along the way would show up as an extra entry in
    // activeKeys.
    const struct {
        const char* name;
        bool signOut;
        bool restart;
        bool loseKey;
    } cases[] = {
        {"sign-out then sign-in", true, false, false},
        {"restart", false, true, false},
        {"key lost from the keyring", false, false, true},
        {"key lost across a sign-out and a restart", true, true, true},
    };
    // Gives the first case a registered key to keep or replace.
    ASSERT_TRUE(enroll().has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signOut) {
            const auto out = awaitValue<RequestOutcome<QJsonObject>>([&](auto done) {
                client->requestJSON("POST", "/auth/supabase/logout", std::nullopt, RequestTimeout::s10, false, {},
                                    done);
            });
            ASSERT_TRUE(out.has_value());
            // The assertion also shows that a saved session was there; the sign-in below then
            // starts without one.
            ASSERT_TRUE(QFile::remove(home.configDirectory() + "/token.json"));
            ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        }
        if (c.restart)
            startClient();
        if (c.loseKey)
            keychain->remove(QString::fromLatin1(PurchaseSigningKey::service), PurchaseSigningKey::account(kDemoUser));
        const auto next = enroll();
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(key().registeredEnrollment().value(), *next);
        // Comparing the whole list checks two things at once: there is one active key, and it is
        // the one just returned.
        EXPECT_EQ(activeKeys(), QStringList{next->deviceID.toString(QUuid::WithoutBraces)});
    }
}

TEST_F(FeatureEndToEnd, ALeaseIsClosedByOneReport)
{
    const auto applied = awaitValue<std::optional<ApplyFeatureResponse>>(
        [&](auto done) { client->applyFeature(kLocalFeature, done); });
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->status, "running");
    ASSERT_TRUE(applied->lease_id.has_value());
    // Builds the same report with the same lease on each call, so the second can fail only because
    // the first has closed the lease.
    const auto report = [&] {
        return awaitValue<bool>([&](auto done) {
            client->markFeatureComplete(kLocalFeature, true, QStringLiteral("completed"), applied->lease_id,
                                        {{"imported", "12"}}, std::nullopt, done);
        });
    };
    EXPECT_TRUE(report());
    EXPECT_FALSE(pendingKeys().contains(kLocalFeature));
    EXPECT_FALSE(report());
}

} // namespace
} // namespace orvane
