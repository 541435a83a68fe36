#include "AgentRunDependencies.h"
#include "EngineStore.h"
#include "account/LinkCardCleanup.h"
#include "agent/FeatureMigrationManager.h"
#include "authorization/HostKeychain.h"
#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "engine/LinkWalletStatus.h"
#include "foundation/defaults/Defaults.h"
#include "platform/ChildProcess.h"
#include "session/AuthSessionStore.h"

#include "DemoSeed.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/PendingFeature.h"
#include "standins/engine/EngineTestKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Manager = FeatureMigrationManager;

const QString kDeviceID = QStringLiteral("0d5c2a4e-91f3-4c57-8b1e-2f6a7d3c9e10");

// Link's pages are the engine's, on this computer's loopback address.
const QString kLinkHost = QStringLiteral("127.0.0.1");

QJsonObject verification(const QString& path, const QString& phrase)
{
    return {{"event", "link_wallet_verification"}, {"url", "http://127.0.0.1/" + path}, {"phrase", phrase}};
}

// One Link connection through the app's client and manager, against the real engine (started with `engineArgs`
// on a seed where the connection is pending) and the bundled stand-in agent, which prints two verification
// events and a completed result carrying the device id. The revocation is a fake that succeeds. `answer`, when set,
// is the user at Link's page for each prompt shown.
class LinkConnection {
public:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;
    FakeCanvasWorldModel canvas;
    FakeGraphViewModel graph;
    FakeSourceSettingsStore sources;
    std::unique_ptr<Manager> manager;
    QList<LinkVerificationPrompt> prompts;
    QList<LinkVerificationPrompt> alerts;
    QList<std::optional<QString>> revocations; // the user ids the revocation ran for
    std::function<void(const LinkVerificationPrompt&)> answer;
    // The agent's own keyring items, apart from every other test that signs in as the demo user at the same time.
    const QString keyringService = "com.orvane.test.link-connection."
                                   + QUuid::createUuid().toString(QUuid::WithoutBraces);

    ~LinkConnection() { (void)HostKeychain::deleteItem(keyringService, "link_wallet:" + kDemoUserId); }

    // Signs in and announces the attempt; false (with a test failure) when the set-up did not work. With
    // `scripted` false the agent runs its own connection, which waits for the user's answer on Link's page (the
    // engine serves Link's pages) and keeps the grant in the keyring. With `demoSeed` the engine holds what `./x run`
    // seeds, where no connection is pending before the app asks for one.
    bool start(const QStringList& engineArgs, bool scripted = true, bool demoSeed = false)
    {
        const QString seedPath = data.filePath("seed.json");
        const QJsonObject link{{"feature_key", Manager::kLinkWalletConnectFeature},
                               {"description", "Connect your Link wallet"},
                               {"requires_local_access", true},
                               {"estimated_duration_sec", 60},
                               {"status", "pending"},
                               {"auto_runnable", true}};
        EXPECT_TRUE(engine::test::writeDemoSeedWith(seedPath, "pending_features", QJsonArray{link}));
        const QString scenarioPath = data.filePath("scenario.json");
        {
            const QJsonObject result{{"feature_key", Manager::kLinkWalletConnectFeature},
                                     {"status", "completed"},
                                     {"summary", QJsonObject{{"device_id", kDeviceID}}}};
            const QJsonArray steps{QJsonObject{{"line", verification("device/verify?n=1", "amber-birch-cobalt")}},
                                   QJsonObject{{"line", verification("device/verify?n=2", "dune-ember-fjord")}},
                                   QJsonObject{{"line", result}}};
            QJsonObject commands;
            if (scripted)
                commands.insert("run-feature:" + Manager::kLinkWalletConnectFeature, QJsonObject{{"steps", steps}});
            QFile scenario(scenarioPath);
            EXPECT_TRUE(scenario.open(QIODevice::WriteOnly));
            scenario.write(QJsonDocument(QJsonObject{{"commands", commands}}).toJson());
        }
        m_scenarioPath = scenarioPath;
        m_engineArgs = QStringList{"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"}
                       + (demoSeed ? QStringList{"--seed-empty", engine::test::demoSeedPath()}
                                   : QStringList{"--seed", seedPath})
                       + engineArgs;
        if (!engine.start(m_engineArgs)
            || !engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test")) {
            ADD_FAILURE() << "the engine did not start or sign in";
            return false;
        }
        return startApp() && announce();
    }

    // A new start of the app: a new client and manager over the same home.
    bool startApp()
    {
        manager.reset();
        client.reset();
        EngineClientEnvironment env = engine::test::isolatedEnvironment([this] { return home.defaults(); });
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false, env);
        if (!engine::test::connectToEngine(*client, engine)) {
            ADD_FAILURE() << "the client did not connect";
            return false;
        }

        Manager::Dependencies d = agentRunDependencies(*client, canvas, graph, sources, home.path(), m_scenarioPath,
                                                       data.filePath("logs"));
        d.linkWalletHost = kLinkHost;
        d.agentEnvironment.append({QStringLiteral("ORVANE_AGENT_CLOUD_SERVER_URL"), engine.baseURL()});
        d.agentEnvironment.append({QStringLiteral("ORVANE_AGENT_KEYRING_SERVICE"), keyringService});
        d.agentHomeDirectory = home.configDirectory();
        d.linkCardCleanupSettled = [this](const QString& userID) {
            return linkCardCleanupSettled(userID, *home.defaults(), home.configDirectory());
        };
        d.disconnectLinkWallet = [this](const std::optional<QString>& userID, EngineClient*,
                                        const std::optional<QString>&,
                                        Manager::Dependencies::DisconnectCompletion done) {
            revocations.append(userID);
            done(std::nullopt, false);
        };
        d.presentLinkWalletAlert = [this](const LinkVerificationPrompt& prompt) { alerts.append(prompt); };
        manager = std::make_unique<Manager>(std::move(d));
        return true;
    }

    // Connect Link: the client announces a new attempt.
    bool announce()
    {
        std::optional<bool> announced;
        client->connectLinkWallet(
            [&announced](RequestOutcome<QJsonObject> outcome) { announced = outcome.has_value(); });
        if (!waitUntil([&] { return announced.has_value(); }, 10s) || !*announced) {
            ADD_FAILURE() << "the connection was not announced";
            return false;
        }
        return true;
    }

    std::optional<QString> connect()
    {
        std::optional<std::optional<QString>> message;
        QObject context;
        manager->connectLinkWalletReportingMessage(
            [this, &context](const LinkVerificationPrompt& p) {
                prompts.append(p);
                // The user goes to the page once the prompt is on screen.
                if (answer)
                    QMetaObject::invokeMethod(
                        &context, [this, p] { answer(p); }, Qt::QueuedConnection);
            },
            false, [&message](std::optional<QString> m) { message = m; });
        EXPECT_TRUE(waitUntil([&] { return message.has_value(); }, 30s)) << "the run did not end";
        return message.value_or(QStringLiteral("(no end)"));
    }

    // The user at Link's device page, as the prompt named it.
    void answerWith(bool approve)
    {
        answer = [this, approve](const LinkVerificationPrompt& prompt) {
            EXPECT_EQ(engine::test::answerLinkDevicePage(engine::test::linkBrowser(http), prompt.url, prompt.phrase,
                                                         approve),
                      200);
        };
    }

    std::optional<QString> stored(const QString& prefix) const
    {
        return home.defaults()->stringValue(prefix + kDemoUserId);
    }

    // The engine's database removed and seeded again, as the README says to start over; then the user signs in
    // again, over the session the new database does not know.
    bool startEngineOver()
    {
        engine.stop();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(data.filePath(QStringLiteral("engine.sqlite") + QLatin1String(suffix)));
        if (QFile::exists(data.filePath("engine.sqlite")) || !engine.start(m_engineArgs)) {
            ADD_FAILURE() << "the engine did not start over";
            return false;
        }
        const engine::test::HttpResult verified = engine::test::signInWithCode(http, engine, data.path(),
                                                                               "demo@nembry.test");
        const QJsonObject session = verified.json();
        if (verified.status != 200
            || !AuthSessionStore::standard().saveSignIn(session.value("access_token").toString(),
                                                        session.value("refresh_token").toString(),
                                                        loadSessionSnapshot())) {
            ADD_FAILURE() << "the user could not sign in again";
            return false;
        }
        return true;
    }

private:
    QString m_scenarioPath;
    QStringList m_engineArgs;
};

TEST(LinkWalletConnectEndToEnd, TheAgentsPromptsReachTheUserAndTheDeviceIsConfirmed)
{
    LinkConnection run;
    ASSERT_TRUE(run.start({}));
    std::optional<QList<PendingFeature>> listed;
    run.client->fetchPendingFeatures([&](QList<PendingFeature> features) { listed = features; });
    ASSERT_TRUE(waitUntil([&] { return listed.has_value(); }, 10s));
    ASSERT_EQ(listed->size(), 1) << "the announced attempt is offered the connection";
    EXPECT_EQ(listed->first().feature_key, Manager::kLinkWalletConnectFeature);
    EXPECT_TRUE(listed->first().auto_runnable);

    // Link asks about the scripted agent's device, and the user approves it on Link's page, as the real agent's run
    // waits for.
    std::optional<RequestOutcome<QJsonObject>> asked;
    run.client->requestJSON("POST", "/api/v1/user/link_wallet/devices", QJsonObject{{"device_id", kDeviceID}},
                            RequestTimeout::s10, false, {},
                            [&](RequestOutcome<QJsonObject> outcome) { asked = std::move(outcome); });
    ASSERT_TRUE(waitUntil([&] { return asked.has_value(); }, 10s));
    ASSERT_TRUE(asked->has_value());
    ASSERT_EQ(engine::test::answerLinkDevicePage(engine::test::linkBrowser(run.http),
                                                 QUrl((*asked)->value("url").toString()),
                                                 (*asked)->value("phrase").toString(), true),
              200);

    EXPECT_EQ(run.connect(), std::nullopt);
    ASSERT_EQ(run.prompts.size(), 2);
    EXPECT_EQ(run.prompts[0],
              (LinkVerificationPrompt{QUrl("http://127.0.0.1/device/verify?n=1"), "amber-birch-cobalt"}));
    EXPECT_EQ(run.prompts[1].phrase, "dune-ember-fjord");
    EXPECT_EQ(run.alerts, run.prompts);
    EXPECT_EQ(run.stored(Manager::kDeviceIDPrefix), kDeviceID);
    EXPECT_EQ(run.stored(Manager::kPendingDeviceIDPrefix), std::nullopt);
    EXPECT_TRUE(run.revocations.isEmpty());
    EXPECT_FALSE(run.manager->linkWalletRunRequested);
    EXPECT_EQ(run.manager->linkWalletPrompt, std::nullopt);

    auto store = engine::EngineStore::open(run.data.filePath("engine.sqlite"));
    ASSERT_TRUE(store.has_value());
    const auto reports = (*store)->featureReports(kDemoUserId);
    ASSERT_TRUE(reports.has_value());
    ASSERT_EQ(reports->size(), 1);
    EXPECT_EQ((*reports)[0].status, "completed");
    EXPECT_EQ((*reports)[0].summary.value("device_id").toString(), kDeviceID);
}

// The report is refused and the engine does not know the device as connected: the grant is revoked on this Mac.
TEST(LinkWalletConnectEndToEnd, AnUnconfirmedDeviceIsRevoked)
{
    LinkConnection run;
    ASSERT_TRUE(run.start({"--fault", "/api/v1/user/mark_feature_complete,method=POST,status=500"}));
    EXPECT_EQ(run.connect(), Manager::kRevokedMessage);
    EXPECT_EQ(run.prompts.size(), 2);
    EXPECT_EQ(run.revocations, (QList<std::optional<QString>>{kDemoUserId}));
    EXPECT_EQ(run.stored(Manager::kDeviceIDPrefix), std::nullopt);
    EXPECT_EQ(run.stored(Manager::kPendingDeviceIDPrefix), kDeviceID) << "kept until a confirmation";
}

// The agent's own connection, answered on Link's page: a refusal, or nobody answering before Link stops waiting,
// ends the run with the message and nothing kept; the next attempt, approved, keeps the grant and connects this
// computer's device.
TEST(LinkWalletConnectEndToEnd, OnlyAnApprovalInLinkConnects)
{
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "abandoned");
        LinkConnection run;
        ASSERT_TRUE(run.start({"--link-approval-seconds", refused ? "600" : "2"}, false));
        if (refused)
            run.answerWith(false);
        EXPECT_EQ(run.connect(), Manager::kLinkFailureMessage);
        ASSERT_EQ(run.prompts.size(), 1) << "the verification is shown while Link waits";
        EXPECT_EQ(run.prompts.first().url, QUrl(run.engine.linkOrigin() + "/device"));
        EXPECT_EQ(run.stored(Manager::kDeviceIDPrefix), std::nullopt);
        const QString grantAccount = "link_wallet:" + kDemoUserId;
        EXPECT_FALSE(HostKeychain::read(run.keyringService, grantAccount).value_or(std::nullopt).has_value());

        std::optional<bool> announced;
        run.client->connectLinkWallet([&](RequestOutcome<QJsonObject> outcome) { announced = outcome.has_value(); });
        ASSERT_TRUE(waitUntil([&] { return announced.has_value(); }, 10s));
        run.answerWith(true);
        EXPECT_EQ(run.connect(), std::nullopt);
        const std::optional<QString> device = run.stored(Manager::kDeviceIDPrefix);
        ASSERT_TRUE(device.has_value());
        const auto grant = HostKeychain::read(run.keyringService, grantAccount);
        ASSERT_TRUE(grant.has_value() && grant->has_value());
        EXPECT_EQ(QJsonDocument::fromJson(**grant).object().value("device_id").toString(), *device);
        std::optional<RequestOutcome<LinkWalletStatus>> status;
        run.client->fetchLinkWalletStatus(*device, [&](RequestOutcome<LinkWalletStatus> s) { status = std::move(s); });
        ASSERT_TRUE(waitUntil([&] { return status.has_value(); }, 10s));
        ASSERT_TRUE(status->has_value());
        EXPECT_TRUE((*status)->requested_device_connected);
    }
}

// The app killed while the phrase waits leaves its attempt's lease behind; the next start's attempt still runs: a new
// phrase, the device approved in Link, connected. After the engine's database is removed and seeded again, the
// request id the app kept from the old one is stale, and Connect Link still works.
TEST(LinkWalletConnectEndToEnd, AnInterruptedAttemptOrAnEngineStartedOverNeverBlocksTheNext)
{
    LinkConnection run;
    ASSERT_TRUE(run.start({"--link-approval-seconds", "600"}, false, true));
    run.manager->connectLinkWalletReportingMessage([&run](const LinkVerificationPrompt& p) { run.prompts.append(p); },
                                                   false, [](std::optional<QString>) {});
    ASSERT_TRUE(waitUntil([&] { return run.prompts.size() == 1; }, 30s)) << "the phrase waits on screen";
    // SIGKILL: the app ends between two steps and reports nothing, and the next start ends the agent run it left.
    const std::shared_ptr<ChildProcess> child = run.manager->linkWalletProcess;
    ASSERT_TRUE(child);
    child->clearExitHandler();
    ASSERT_TRUE(child->sendSignal(SIGKILL));
    ASSERT_TRUE(child->waitForExit(10s));
    const QString firstPhrase = run.prompts.first().phrase;

    ASSERT_TRUE(run.startApp());
    ASSERT_TRUE(run.announce());
    run.prompts.clear();
    run.answerWith(true);
    EXPECT_EQ(run.connect(), std::nullopt);
    ASSERT_EQ(run.prompts.size(), 1);
    EXPECT_NE(run.prompts.first().phrase, firstPhrase) << "a new phrase";
    EXPECT_TRUE(run.stored(Manager::kDeviceIDPrefix).has_value());

    ASSERT_TRUE(run.startEngineOver());
    ASSERT_TRUE(run.startApp());
    const std::optional<QString> kept = run.stored(EngineClient::kLinkWalletRequestIDPrefix);
    ASSERT_TRUE(kept.has_value()) << "the id of the old database's attempt";
    ASSERT_TRUE(run.announce()) << "a stale request id is dropped and a new attempt starts";
    EXPECT_NE(run.stored(EngineClient::kLinkWalletRequestIDPrefix), kept);
    run.prompts.clear();
    EXPECT_EQ(run.connect(), std::nullopt);
    EXPECT_EQ(run.prompts.size(), 1);
    EXPECT_TRUE(run.stored(Manager::kDeviceIDPrefix).has_value());
}

} // namespace
} // namespace orvane
