// The Link wallet disconnect as the application wires it: the real engine client against the
// stand-in engine, the bundled stand-in agent, and the login keychain held in memory.
#include "account/SettingsAccountActions.h"

#include "BuildPaths.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "platform/core/Paths.h"
#include "session/JwtClaims.h"

#include "EngineTestKit.h"
#include "InMemoryLoginKeychain.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/LinkWalletStatus.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Actions = SettingsAccountActions;

class LinkWalletLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                                  buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")));
        client = std::make_unique<EngineClient>(engine.baseURL());
        RequestPipelineSettings settings = client->pipelineSettings();
        settings.refresh.signInServiceURL = engine.baseURL();
        settings.refresh.anonKey = QStringLiteral("anon");
        client->setPipelineSettings(settings);
    }

    std::optional<LinkWalletStatus> status()
    {
        std::optional<RequestOutcome<LinkWalletStatus>> reply;
        client->fetchLinkWalletStatus(std::nullopt, [&](RequestOutcome<LinkWalletStatus> r) { reply = std::move(r); });
        if (!waitUntil([&] { return reply.has_value(); }, 15s) || !*reply)
            return std::nullopt;
        return **reply;
    }

    TempHome home;
    InMemoryLoginKeychain login;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;
};

TEST_F(LinkWalletLive, DisconnectsThroughTheEngineAndTheAgent)
{
    const std::optional<QString> user = currentSessionAccount();
    ASSERT_TRUE(user.has_value());
    const QString device = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // A connected wallet: the engine knows the attempt, the defaults and the Keychain know the device.
    std::optional<RequestOutcome<QJsonObject>> connected;
    client->connectLinkWallet([&](RequestOutcome<QJsonObject> r) { connected = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return connected.has_value(); }, 15s));
    ASSERT_TRUE(connected->has_value());
    const auto defaults = Defaults::standard();
    defaults->setString(QStringLiteral("linkWalletDeviceID:") + *user, device);
    login.put(agentKeychainService(), QStringLiteral("link_wallet:") + *user,
              QJsonDocument(QJsonObject{{"user_id", *user}, {"device_id", device}, {"refresh_token", "r"}}).toJson());
    ASSERT_EQ(status().value().enabled, true);

    int calls = 0;
    std::optional<Actions::FlowError> error;
    bool failed = true;
    Actions::disconnectLinkWallet(user, *client, user, [&](std::optional<Actions::FlowError> e, bool f) {
        ++calls;
        error = std::move(e);
        failed = f;
    });
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 60s));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(failed) << (error ? description(*error).toStdString() : std::string());

    // The engine took the disconnect and, confirming it, the revocation it left pending; the wallet stays on for the
    // account, so this computer can connect it again, and the demo's other computer stays connected.
    const auto after = status();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->enabled);
    EXPECT_TRUE(after->connected);
    EXPECT_NE(after->device_id, device);
    EXPECT_EQ(after->unconfirmed_grants, 0);

    QFile log(Paths::logsDirectory() + QStringLiteral("/link-wallet.stderr.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    EXPECT_TRUE(written.contains("orvane-agent: revoke-link-wallet: done"));
    EXPECT_TRUE(written.contains("orvane-agent: forget-link-wallet: done"));

    for (const char* prefix : {Actions::kDeviceIDPrefix, Actions::kPendingDeviceIDPrefix, Actions::kRequestIDPrefix,
                               Actions::kRevocationPendingConfirmPrefix})
        EXPECT_FALSE(defaults->contains(QLatin1String(prefix) + *user)) << prefix;
}

} // namespace
} // namespace orvane
