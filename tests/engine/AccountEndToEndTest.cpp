// The account, Link wallet and Gmail operations through the real pipeline against the real engine.
#include "EndpointTest.h"

#include "BuildPaths.h"
#include "engine/AccountExport.h"
#include "engine/EngineClient.h"
#include "session/JwtClaims.h"

#include "FileMode.h"
#include "QtPrinters.h"
#include "engine/GmailCallbackOutcome.h"
#include "engine/LinkWalletStatus.h"
#include "graph/OAuthHealth.h"
#include "standins/engine/EngineTestKit.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;

// The account that signs in, and also the address the engine lists first among the connected Gmail
// accounts.
const QString kDemo = QStringLiteral("demo@nembry.test");

// Gives a test its own engine process with a new database in a temporary folder, so deleting the
// account in one test doesn't touch the others.
class AccountEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;

    // The order matters: the engine must be up before the sign-in, which saves the session that
    // the client's calls and accessToken() rely on.
    void SetUp() override
    {
        ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                                  buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), kDemo));
        client = std::make_unique<EngineClient>(engine.baseURL());
        // This is a local copy, so the changes count only once it is handed back. They point the
        // token refresh at the same engine, with the key it was started with.
        RequestPipelineSettings settings = client->pipelineSettings();
        settings.refresh.signInServiceURL = engine.baseURL();
        settings.refresh.anonKey = QStringLiteral("anon");
        client->setPipelineSettings(settings);
    }

    // Reads the saved session afresh on each call, so it needs a completed sign-in and gives the
    // token stored at that moment.
    QString accessToken() const { return loadSessionSnapshot().value().accessToken; }
};

// The steps build on one another: the second connect needs the first one's id, and there is a
// grant to confirm only after the disconnect.
TEST_F(AccountEndToEnd, ConnectThenReadTheLinkWalletStatus)
{
    const auto connect = [&] {
        return completionOf<RequestOutcome<QJsonObject>>([&](auto done) { client->connectLinkWallet(done); });
    };
    ASSERT_TRUE(connect().has_value());
    // Copied now because the next attempt replaces the id the client remembers.
    const auto first = client->linkWalletRequestID();
    ASSERT_TRUE(first.has_value());
    // The engine takes the second attempt only because it names the first.
    const auto again = connect();
    ASSERT_TRUE(again.has_value());
    // The client must have taken over the id from the newest reply, and the next line shows that
    // it isn't still the first one.
    EXPECT_EQ(again->value("request_id").toString(), client->linkWalletRequestID());
    EXPECT_NE(client->linkWalletRequestID(), first);

    const auto status = completionOf<RequestOutcome<LinkWalletStatus>>(
        [&](auto done) { client->fetchLinkWalletStatus(QStringLiteral("this mac"), done); });
    ASSERT_TRUE(status.has_value());
    // The account's wallet is connected for the seeded device: this Mac is not it.
    EXPECT_EQ(*status,
              (LinkWalletStatus{true, true, QStringLiteral("3f6d2a9e-8c41-4b7a-9e25-1d0c6b7a5e42"), 0, false}));

    // Disconnecting the device leaves one grant to confirm.
    ASSERT_TRUE(completionOf<RequestOutcome<QJsonObject>>(
        [&](auto done) { client->disconnectLinkWallet(QStringLiteral("this mac"), done); }));
    EXPECT_EQ(completionOf<RequestOutcome<LinkWalletStatus>>([&](auto done) {
                  client->fetchLinkWalletStatus(std::nullopt, done);
              })->unconfirmed_grants,
              1);
    // The grant counted above is what this call confirms, so it can't be moved ahead of the
    // disconnect.
    EXPECT_EQ(completionOf<RequestOutcome<bool>>(
                  [&](auto done) { client->confirmLinkWalletRevocation(QStringLiteral("this mac"), done); }),
              true);
}

// Compares the exported relationships with the seed file itself, so the expected values come from
// outside the engine.
TEST_F(AccountEndToEnd, TheExportIsAnArchiveOfTheAccountsRecords)
{
    QTemporaryDir target;
    const QString destination = target.filePath("nembry-export.zip");
    ASSERT_TRUE(completionOf<RequestOutcome<void>>([&](auto done) { client->exportAccountData(destination, done); }));
    EXPECT_TRUE(passesArchiveCheck(destination));
    // The archive holds personal data, so its owner alone may read or write it.
    EXPECT_EQ(modeOf(destination), 0600);
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto entries = engine::test::readStoredZip(file.readAll());
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(entries->value("account.json")).object().value("email").toString(), kDemo);

    QFile seed(buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    QStringList seeded;
    // An entry is reduced to "peer_id|channel", enough to tell relationships apart without
    // depending on how the two files lay out their other fields. The first account in the seed is
    // taken as the demo account.
    for (const QJsonValue& r : QJsonDocument::fromJson(seed.readAll())["accounts"][0]["relationships"].toArray())
        seeded.append(r["peer_id"].toString() + u'|' + r["channel"].toString());
    QStringList exported;
    for (const QJsonValue& r : QJsonDocument::fromJson(entries->value("relationships.json")).array())
        exported.append(r["peer_id"].toString() + u'|' + r["channel"].toString());
    // Sorting both lists makes the comparison independent of the order in which records were
    // written, while a missing or doubled record still shows.
    seeded.sort();
    exported.sort();
    // Two empty lists would be equal too, so this keeps the next check from passing on nothing.
    EXPECT_FALSE(exported.isEmpty());
    EXPECT_EQ(exported, seeded);
}

TEST_F(AccountEndToEnd, AnAsynchronousDeletionEndsTheAccount)
{
    // Taken before the deletion, so that the old token can be tried on the engine afterwards.
    const QString oldToken = accessToken();
    const auto started = completionOf<RequestOutcome<std::optional<QString>>>(
        [&](auto done) { client->deleteAccount(done); });
    // Both levels must hold a value: the outer one says the request succeeded, the inner one that
    // the engine gave a job to poll instead of reporting the deletion as finished.
    ASSERT_TRUE(started.has_value() && started->has_value());
    const QString job = **started;
    QString status;
    ASSERT_TRUE(waitUntil(
        [&] {
            // A failed poll becomes "error", which ends the wait at once and then fails the
            // comparison with "done", instead of using up the 15 s.
            status = completionOf<RequestOutcome<QString>>([&](auto done) {
                         client->fetchAccountDeletionJob(job, done);
                     }).value_or(QStringLiteral("error"));
            return status != QLatin1String("running");
        },
        15s));
    EXPECT_EQ(status, QStringLiteral("done"));
    // Sent with the plain HTTP client, past the app's pipeline, so the 401 is the engine's own
    // answer to the old token.
    const auto gone = http.send("GET", engine.url("/status"), {}, {{"Authorization", "Bearer " + oldToken.toLatin1()}});
    EXPECT_EQ(gone.status, 401);
    EXPECT_FALSE(
        completionOf<std::optional<QJsonObject>>([&](auto done) { client->fetchAuthStatus(done); }).has_value());
}

TEST_F(AccountEndToEnd, AGmailHandoffWithARealPkcePairConnects)
{
    // Returns the verifier and its challenge. 32 random bytes become 43 base64url characters once
    // the padding is dropped, the shortest verifier PKCE allows.
    const auto pkce = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        // Eight 32-bit words fill exactly the 32 bytes that were left uninitialised above.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
        const auto url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
        const QByteArray verifier = bytes.toBase64(url);
        // The hash is taken over the verifier's text, not over the random bytes behind it, because
        // the text is what the server receives and hashes.
        return std::pair{
            QString::fromLatin1(verifier),
            QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(url))};
    };
    // The browser's part: open the hand-off URL and take state and code from where it sends the app.
    const auto handoff = [&](const QString& challenge, const QString& email) {
        const auto url = completionOf<std::optional<QString>>(
            [&](auto done) { client->fetchGmailHandoffURL(email, challenge, done); });
        EXPECT_TRUE(url.has_value());
        const QUrl callback = engine::test::gmailConsent(http, engine, QUrl(url.value_or(QString())));
        EXPECT_EQ(callback.scheme(), QStringLiteral("orvane"));
        const QUrlQuery back(callback);
        // Full decoding gives back the values as they were before they were percent-encoded into
        // the callback URL.
        return std::pair{back.queryItemValue("state", QUrl::FullyDecoded),
                         back.queryItemValue("code", QUrl::FullyDecoded)};
    };
    // The pair holds state first and code second, while the client takes the code first, hence the
    // swapped members.
    const auto exchange = [&](const std::pair<QString, QString>& stateAndCode, const QString& verifier) {
        return completionOf<GmailCallbackOutcome>(
            [&](auto done) { client->completeGmailOAuth(stateAndCode.second, stateAndCode.first, verifier, done); });
    };

    const auto [verifier, challenge] = pkce();
    // The verifier comes from a new pair and can't match the challenge, so the exchange must be
    // refused. The next line goes through a new hand-off, and its success rests on the matching
    // verifier.
    EXPECT_EQ(exchange(handoff(challenge, "second+mail@gmail.test"), pkce().first), GmailCallbackOutcome::refused);
    EXPECT_EQ(exchange(handoff(challenge, "second+mail@gmail.test"), verifier), GmailCallbackOutcome::connected);

    const auto status = completionOf<std::optional<QJsonObject>>([&](auto done) { client->fetchAuthStatus(done); });
    ASSERT_TRUE(status.has_value());
    QStringList emails;
    for (const QJsonValue& account : (*status)["gmail"]["accounts"].toArray())
        emails.append(account["email"].toString());
    // The plus sign has to survive the trip through the URLs; read as form data it would turn into
    // a blank and this list would differ.
    EXPECT_EQ(emails, (QStringList{kDemo, "second+mail@gmail.test"}));
    EXPECT_TRUE(completionOf<bool>([&](auto done) {
        client->updateGmailAccountSettings("second+mail@gmail.test", false, std::nullopt, std::nullopt, done);
    }));
    EXPECT_TRUE(completionOf<bool>([&](auto done) { client->disconnectGmailAccount("second+mail@gmail.test", done); }));
    const auto health = completionOf<std::optional<OAuthHealth>>([&](auto done) { client->fetchOAuthHealth(done); });
    ASSERT_TRUE(health.has_value());
    // Sources are keyed by "gmail:" and the address, so a disconnected account must no longer
    // appear under that key.
    for (const SourceHealth& source : health->sources)
        EXPECT_NE(source.source, QStringLiteral("gmail:second+mail@gmail.test"));
}

} // namespace
} // namespace orvane
