/*
 * Runs the client's enrolment of a purchase signing key against a fake server and an in-memory
 * keychain. An enrolment asks for the feature, registers the device's public key with a signed
 * proof, and reports completion under the lease it was given; a registered key is then passed to
 * the host state. The fixture records the keys made and the host updates, and the tests compare
 * these with the requests the server counted and the state left in the keychain. The session is
 * read again between steps, so a change of account in the middle has to stop the rest.
 */
#include "session/HookedClientFixture.h"

#include "authorization/PurchaseSigningKey.h"
#include "engine/EngineClient.h"
#include "foundation/strict/Strict.h"
#include "mandate/MandateSignature.h"
#include "platform/core/KeychainInMemory.h"

#include "QtPrinters.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

const QByteArray kApply = "/api/v1/user/apply_feature";
const QByteArray kMark = "/api/v1/user/mark_feature_complete";
const QByteArray kDeviceKeys = "/api/v1/commerce/device-keys";
const QString kFeature = QStringLiteral("commerce_executor_device_key_v1");
// Checks the text of the id, since parsing it as a UUID would accept capitals as well.
const QRegularExpression kLowerUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// The live signing key over an in-memory login keychain, the fixture's fake server and a session the test can switch
// right after any read.
class DeviceKeyEnrollment : public HookedClientFixture {
protected:
    // Shared by each opening of the login keychain, so a key object the test makes later sees what
    // the client's key stored.
    std::shared_ptr<InMemoryKeychain> keychain = InMemoryKeychain::create();
    // The opener is static state outside the fixture, and the replacement captures this fixture,
    // so the destructor has to put the former one back.
    Keychain::LoginOpener previousOpener;
    // Account and audience of each signing key the client asks for, in order; the loopback
    // allowances below follow the same order.
    QList<std::pair<QUuid, QString>> keysMade;
    QList<LoopbackAudience> allowances;
    QList<std::pair<std::optional<QString>, PurchaseKeyEnrollment>> updates;

    DeviceKeyEnrollment()
    {
        previousOpener = Keychain::setLoginOpener(
            [this](const QString&) -> std::expected<KeychainRef, KeychainStatus> { return keychain; });
    }
    ~DeviceKeyEnrollment() override { Keychain::setLoginOpener(std::move(previousOpener)); }

    // Records each request for a key and still returns a real one, so signing and keychain storage
    // run as they do in use.
    void adjust(EngineClientEnvironment& env) override
    {
        env.signingKey = [this](const QUuid& user, const QString& audience, LoopbackAudience loopback) {
            keysMade.append({user, audience});
            allowances.append(loopback);
            return PurchaseSigningKey(user, audience, loopback);
        };
        env.hooks.updateEnrollment = [this](const std::optional<QString>& account, const PurchaseKeyEnrollment& e) {
            updates.append({account, e});
            return true;
        };
    }

    // A second handle on the enrolment the client stores for the same account and audience. It is
    // made directly, so it does not show up in the recorded keys.
    PurchaseSigningKey key() const
    {
        return PurchaseSigningKey(QUuid::fromString(QLatin1String(kSubject)), server.baseURL());
    }

    // What one enrolment's completion did: how often it was called, and whether a call came while
    // the starting function was still running.
    struct Run {
        int count = 0;
        bool returned = false;
        bool beforeReturn = false;
        std::optional<DeviceKeyEnrollmentResult> result;
    };
    std::shared_ptr<Run> start()
    {
        // Held by the completion too, so a call that arrives late writes to live memory and not to
        // a finished stack frame.
        auto run = std::make_shared<Run>();
        client->enrollPurchaseDeviceKey([run](DeviceKeyEnrollmentResult result) {
            ++run->count;
            run->beforeReturn = run->beforeReturn || !run->returned;
            run->result = std::move(result);
        });
        // Set only after the client's call has returned; a completion that finds it still false
        // ran inside that call.
        run->returned = true;
        return run;
    }
    // Runs one enrolment to its one completion.
    DeviceKeyEnrollmentResult enroll()
    {
        auto run = start();
        // These are EXPECT checks because the function returns a value, which the ASSERT macros do
        // not allow. After the first completion it waits another 50 ms to catch a second one.
        EXPECT_TRUE(waitUntil([&] { return run->count > 0; }, 15s));
        waitUntil([&] { return run->count > 1; }, 50ms);
        EXPECT_EQ(run->count, 1);
        EXPECT_FALSE(run->beforeReturn);
        // If no completion came, the timeout error gives the caller something to compare instead
        // of reading an empty result.
        return run->result.value_or(std::unexpected(DeviceKeyEnrollmentError(EngineAPIError::timeout())));
    }

    // Requests for the feature, the registration and the report. The counts run on over the whole
    // test, so callers take them before an enrolment and compare the difference.
    std::tuple<int, int, int> sent() const
    {
        return {server.hits("POST", kApply), server.hits("POST", kDeviceKeys), server.hits("POST", kMark)};
    }
};

// How the fake server answers a registration: with the device id as sent, with the id in capitals,
// or with a refusal.
enum class Registration { echo, echoUpperCase, revoked };
// What the keychain holds afterwards: a key marked as registered, a local key without that mark,
// or no key at all.
enum class KeyAfter { registered, unregistered, removed };

// Takes one enrolment through each outcome. Rows that stop after the first request still leave a
// local key behind, a refused key is removed, and a failed report leaves the key registered
// although the enrolment itself ends in an error.
TEST_F(DeviceKeyEnrollment, Scenarios)
{
    const QJsonObject leased{{"feature_key", kFeature}, {"status", "running"}, {"lease_id", "L1"}};
    const QJsonObject completed{{"feature_key", kFeature}, {"status", "completed"}};
    const QJsonObject noLease{{"feature_key", kFeature}, {"status", "running"}};
    const QJsonObject blocked{{"feature_key", kFeature}, {"status", "blocked"}, {"lease_id", "L1"}};
    const DeviceKeyEnrollmentError unavailable = MandateError::unavailable();
    // Carries the same text as the detail in the server's 422 reply below.
    const DeviceKeyEnrollmentError revokedError = EngineAPIError::validationError(
        "device key revoked or already registered", std::nullopt);
    const struct {
        const char* name;
        Reply apply;
        Registration registration;
        int reportStatus;
        std::optional<DeviceKeyEnrollmentError> error; // none: success
        // Whether the enrolment should get as far as the registration and the report. An already
        // completed feature has no lease, so it registers the key but reports nothing.
        bool registers, reports;
        KeyAfter key;
    } rows[] = {
        {"leased", Reply::json(200, leased), Registration::echo, 200, std::nullopt, true, true, KeyAfter::registered},
        {"already completed", Reply::json(200, completed), Registration::echo, 200, std::nullopt, true, false,
         KeyAfter::registered},
        {"running without a lease", Reply::json(200, noLease), Registration::echo, 200, unavailable, false, false,
         KeyAfter::unregistered},
        {"another status", Reply::json(200, blocked), Registration::echo, 200, unavailable, false, false,
         KeyAfter::unregistered},
        {"no apply reply", Reply::json(500, QJsonObject{}), Registration::echo, 200, unavailable, false, false,
         KeyAfter::unregistered},
        {"revoked", Reply::json(200, leased), Registration::revoked, 200, revokedError, true, true, KeyAfter::removed},
        {"upper-case device id", Reply::json(200, leased), Registration::echoUpperCase, 200,
         DeviceKeyEnrollmentError(MandateError::invalidPayload()), true, true, KeyAfter::unregistered},
        {"report fails", Reply::json(200, leased), Registration::echo, 500, unavailable, true, true,
         KeyAfter::registered},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one keychain, so the key of the row before has to go first; otherwise its
        // state could pass for this row's result.
        ASSERT_TRUE(key().removeLocalEnrollment());
        updates.clear();
        server.enqueue("POST", kApply, row.apply);
        // The handler keeps a reference to the row, which is an element of the array and lives
        // until the test body ends.
        server.setHandler("POST", kDeviceKeys, [&row](const FakeHttpServer::Request& r) {
            const QString id = r.jsonObject().value("device_id").toString();
            if (row.registration == Registration::revoked)
                return Reply::json(422, QJsonObject{{"detail", "device key revoked or already registered"}});
            return Reply::json(200,
                               QJsonObject{{"device_id", row.registration == Registration::echo ? id : id.toUpper()},
                                           {"status", "registered"}});
        });
        server.setHandler("POST", kMark, [&row](const FakeHttpServer::Request&) {
            return Reply::json(row.reportStatus, QJsonObject{});
        });
        const auto [applies, registrations, reports] = sent();

        const DeviceKeyEnrollmentResult result = enroll();
        // For the leased row each count grows by one; for the completed row the first two grow and
        // the reports stay as they were.
        EXPECT_EQ(sent(), std::make_tuple(applies + 1, registrations + int(row.registers), reports + int(row.reports)));
        EXPECT_EQ(server.requests("POST", kApply).last().jsonObject(), (QJsonObject{{"feature_key", kFeature}}));

        const auto local = key().localEnrollment();
        const auto registered = key().registeredEnrollment();
        // Only tells that both reads gave an answer; whether an enrolment is stored is the inner
        // value checked next.
        ASSERT_TRUE(local && registered);
        EXPECT_EQ(local->has_value(), row.key != KeyAfter::removed);
        EXPECT_EQ(registered->has_value(), row.key == KeyAfter::registered);

        if (row.registers) {
            ASSERT_TRUE(local->has_value() || row.key == KeyAfter::removed);
            const QJsonObject body = server.requests("POST", kDeviceKeys).last().jsonObject();
            // QJsonObject returns its keys sorted, so this list is alphabetical, and an extra or
            // missing field fails it.
            EXPECT_EQ(body.keys(), (QStringList{"device_id", "public_key", "signature", "signed_payload"}));
            const QString deviceID = body.value("device_id").toString();
            EXPECT_TRUE(kLowerUuid.match(deviceID).hasMatch()) << deviceID.toStdString();
            const QString publicKey = body.value("public_key").toString();
            // The strict option makes a foreign character fail the decoding; by default Qt would
            // skip it.
            const auto decodedKey = QByteArray::fromBase64Encoding(publicKey.toLatin1(),
                                                                   QByteArray::AbortOnBase64DecodingErrors);
            ASSERT_TRUE(decodedKey);
            EXPECT_EQ(decodedKey.decoded.size(), 65);
            // 65 bytes are 21 groups of three and two left over, so the text is 88 characters long
            // and ends in one padding sign.
            EXPECT_TRUE(publicKey.endsWith(u'=')) << "standard Base64 keeps its padding";
            const QByteArray payload = body.value("signed_payload").toString().toUtf8();
            // Verified over the payload's bytes as sent. Parsing and writing the JSON again could
            // change them and break the signature.
            EXPECT_TRUE(verifyMandateSignature(payload, body.value("signature").toString(), decodedKey.decoded));
            const QJsonObject proof = QJsonDocument::fromJson(payload).object();
            EXPECT_EQ(proof.value("device_id").toString(), deviceID);
            EXPECT_EQ(proof.value("user_id").toString(), QString::fromLatin1(kSubject));
            EXPECT_EQ(proof.value("audience").toString(), server.baseURL());
            // A refused registration has removed the local key, so there is nothing to compare the
            // sent id with.
            if (local->has_value()) {
                EXPECT_EQ(local->value().deviceID, QUuid::fromString(deviceID));
            }
        }
        if (row.reports) {
            // The whole body is compared, so the lease id from the first reply has to come back
            // unchanged.
            EXPECT_EQ(server.requests("POST", kMark).last().jsonObject(), (QJsonObject{{"feature_key", kFeature},
                                                                                       {"success", true},
                                                                                       {"summary", QJsonObject{}},
                                                                                       {"status", "completed"},
                                                                                       {"lease_id", "L1"}}));
        }

        if (row.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *row.error);
            // Gives a wrongly sent update a moment to arrive before its absence is checked.
            waitUntil([&] { return !updates.isEmpty(); }, 50ms);
            EXPECT_TRUE(updates.isEmpty()) << "the host state hears only of a registered key";
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, local->value());
            // The update may land after the completion, so it is waited for and not expected at
            // once.
            ASSERT_TRUE(waitUntil([&] { return !updates.isEmpty(); }, 15s));
            EXPECT_EQ(updates.size(), 1);
            EXPECT_EQ(updates.first().first, QString::fromLatin1(kSubject));
            EXPECT_EQ(updates.first().second, *result);
        }
    }
}

// Here the completion is due before the client's call returns, which enroll() would count as a
// failure, so the test uses start() and looks at the count directly.
TEST_F(DeviceKeyEnrollment, WithoutAUsableSessionItEndsAtOnce)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
    } rows[] = {
        {"subject that is not a UUID",
         [&] {
             // The token is otherwise in date, so only its subject can be what ends the enrolment.
             JwtBuilder jwt;
             jwt.sub("user-42").exp(QDateTime::currentSecsSinceEpoch() + 3600);
             sessionOverride = AuthSessionSnapshot{jwt.token(), "refresh-x", strict::newUuidString(),
                                                   strict::newUuidString()};
         }},
        {"no subject",
         [&] {
             JwtBuilder jwt;
             jwt.without("sub").exp(QDateTime::currentSecsSinceEpoch() + 3600);
             sessionOverride = AuthSessionSnapshot{jwt.token(), "refresh-x", strict::newUuidString(),
                                                   strict::newUuidString()};
         }},
        {"no session", [&] { sessionOverride = std::optional<AuthSessionSnapshot>(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        auto run = start();
        EXPECT_EQ(run->count, 1);
        ASSERT_TRUE(run->result.has_value());
        EXPECT_EQ(*run->result, DeviceKeyEnrollmentResult(std::unexpected(AuthSessionError::changed)));
        waitUntil([&] { return run->count > 1; }, 50ms);
        EXPECT_EQ(run->count, 1);
    }
    // Checked once for all the rows: the enrolment ended before any key was made or any request
    // sent.
    EXPECT_TRUE(keysMade.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// Signing uses the key enrolment makes: the account of the session, the origin without its slashes.
TEST_F(DeviceKeyEnrollment, ThePurchaseKeyIsTheSignedInAccountsForTheTrimmedOrigin)
{
    client->setBaseURL(QStringLiteral("http://127.0.0.1:8420/"));
    const std::optional<PurchaseSigningKey> key = client->purchaseSigningKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->userID(), QUuid::fromString(QLatin1String(kSubject)));
    EXPECT_EQ(key->audience(), QStringLiteral("http://127.0.0.1:8420"));
    // One call makes one key, already with the slash removed from its audience.
    EXPECT_EQ(keysMade, (QList<std::pair<QUuid, QString>>{{key->userID(), key->audience()}}));
    // Only a server on this computer may be named over plain http; the client knows which it talks to.
    client->setBaseURL(QStringLiteral("https://api.nembry.test"));
    ASSERT_TRUE(client->purchaseSigningKey().has_value());
    // In call order: the loopback address is accepted, and the allowance is refused once the base
    // URL names another host.
    EXPECT_EQ(allowances, (QList<LoopbackAudience>{LoopbackAudience::accepted, LoopbackAudience::refused}));

    JwtBuilder jwt;
    jwt.sub("user-42").exp(QDateTime::currentSecsSinceEpoch() + 3600);
    sessionOverride = AuthSessionSnapshot{jwt.token(), "refresh-x", strict::newUuidString(), strict::newUuidString()};
    EXPECT_FALSE(client->purchaseSigningKey().has_value()) << "a subject that is not a UUID";
    sessionOverride = std::optional<AuthSessionSnapshot>();
    EXPECT_FALSE(client->purchaseSigningKey().has_value()) << "signed out";
    // Still the two from before, so neither failed call made a key.
    EXPECT_EQ(keysMade.size(), 2);
}

// A sign-in change seen at any later step ends the enrolment there; nothing after that step is sent.
TEST_F(DeviceKeyEnrollment, ASessionChangeEndsItAtTheNextStep)
{
    // Each endpoint answers with success, so that only the session change can end the enrolment.
    server.setHandler("POST", kApply, [](const FakeHttpServer::Request&) {
        return Reply::json(200, QJsonObject{{"feature_key", kFeature}, {"status", "running"}, {"lease_id", "L9"}});
    });
    server.setHandler("POST", kDeviceKeys, [](const FakeHttpServer::Request& r) {
        return Reply::json(200, QJsonObject{{"device_id", r.jsonObject().value("device_id")}});
    });
    server.setHandler("POST", kMark, [](const FakeHttpServer::Request&) { return Reply::json(200, QJsonObject{}); });
    // With a switch after the second read, the feature request still goes out, and the next read
    // sees the change before the registration is sent. After the fourth read all three requests
    // have gone, yet the result is still an error.
    const struct {
        int switchAfterRead; // the enrolment reads the session at its start and at each later step
        std::tuple<int, int, int> sends;
    } rows[] = {
        {1, {0, 0, 0}},
        {2, {1, 0, 0}},
        {3, {1, 1, 0}},
        {4, {1, 1, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.switchAfterRead);
        const auto [applies, registrations, reports] = sent();
        auto countdown = std::make_shared<int>(row.switchAfterRead);
        std::function<void()> tick;
        // The hook serves one read, so the function sets itself again until the countdown reaches
        // zero: from 3 it sets itself again at 2 and 1, then switches. It refers to itself by
        // reference, as a copy taken here would still be empty.
        tick = [this, countdown, &tick] {
            if (--*countdown == 0)
                switchSession();
            else
                afterNextRead = tick;
        };
        afterNextRead = tick;
        const auto result = enroll();
        // Any hook left over refers to the local function above, so it is cleared before that goes
        // out of scope.
        afterNextRead = {};
        EXPECT_EQ(result, DeviceKeyEnrollmentResult(std::unexpected(AuthSessionError::changed)));
        const auto [a, r, m] = row.sends;
        EXPECT_EQ(sent(), std::make_tuple(applies + a, registrations + r, reports + m));
    }
    // One wait after the last row covers them all, since the updates are not cleared between rows.
    waitUntil([&] { return !updates.isEmpty(); }, 50ms);
    EXPECT_TRUE(updates.isEmpty());
}

TEST_F(DeviceKeyEnrollment, TheAudienceIsTheBaseURLWithoutSlashesAtItsEnds)
{
    // The same origin with no, one and two slashes at its end has to give one audience; otherwise
    // each spelling would stand for a key of its own.
    for (const QString& base : {server.baseURL(), server.baseURL() + "/", server.baseURL() + "//"}) {
        SCOPED_TRACE(base.toStdString());
        client->setBaseURL(base);
        keysMade.clear();
        // No replies are set up here and the result is not looked at; only the key the client
        // asked for matters.
        enroll();
        ASSERT_EQ(keysMade.size(), 1);
        EXPECT_EQ(keysMade.first().first, QUuid::fromString(QLatin1String(kSubject)));
        EXPECT_EQ(keysMade.first().second, server.baseURL());
    }
}

} // namespace
} // namespace orvane
