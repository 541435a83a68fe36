/*
 * Tests how the engine offers features, leases them to a device and takes the reports of their
 * runs. The usual path is pending(), then apply(), which completes a cloud feature at once or
 * hands out a lease for a local one, then mark() with that lease. The Link wallet connection adds
 * two conditions: the request header must name the latest announced attempt, and the user must
 * have approved the device on Link's page. Lease ids, attempt counts and grants live in the store,
 * so within a test the order of calls matters. The remaining tests reopen databases with an older
 * schema.
 */
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "engine/PendingFeature.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

const QString kPending = QStringLiteral("/api/v1/user/pending_features");
const QString kApply = QStringLiteral("/api/v1/user/apply_feature");
const QString kMark = QStringLiteral("/api/v1/user/mark_feature_complete");
const QString kLocal = QStringLiteral("contacts_name_backfill_v2");
const QString kCloud = QStringLiteral("relationship_tiers_rescore_v1");
const QString kDeviceKey = QStringLiteral("commerce_executor_device_key_v1");
const QString kLinkWallet = QStringLiteral("commerce_link_wallet_connect_v1");

class EngineFeatureRoutesTest : public engine::test::SeededEngine {
protected:
    // The pending list as the app decodes it, read with the Link wallet request header when given.
    QList<PendingFeature> pending(const QByteArray& linkRequest = {})
    {
        // Built by hand instead of through send(), because the request may need the Link wallet
        // header beside the sign-in.
        EngineRequest r;
        r.method = "GET";
        r.path = kPending;
        r.headers.insert("authorization", "Bearer " + m_access.toLatin1());
        // Without an attempt the header is left out, not sent empty, as from a client that has
        // announced nothing.
        if (!linkRequest.isEmpty())
            r.headers.insert("x-orvane-link-wallet-request", linkRequest);
        const EngineReply reply = m_service->handle(r);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        const auto decoded = PendingFeaturesResponse::decode(reply.json());
        EXPECT_TRUE(decoded.has_value()) << reply.body.toStdString();
        return decoded ? decoded->features : QList<PendingFeature>();
    }
    // Keeps the order of the reply, so comparing with a list also checks the sorting.
    QStringList pendingKeys(const QByteArray& linkRequest = {})
    {
        QStringList keys;
        for (const PendingFeature& f : pending(linkRequest))
            keys.append(f.feature_key);
        return keys;
    }
    EngineReply apply(const QString& key) { return post(kApply, QJsonObject{{"feature_key", key}}); }
    // Applies the Link wallet connection as the run of `attempt` does.
    EngineReply applyLink(const QByteArray& attempt)
    {
        // The attempt travels in the header and not in the body; the body names only the feature,
        // as for any other apply.
        EngineRequest r;
        r.method = "POST";
        r.path = kApply;
        r.body = QJsonDocument(QJsonObject{{"feature_key", kLinkWallet}}).toJson();
        r.headers.insert("authorization", "Bearer " + m_access.toLatin1());
        r.headers.insert("x-orvane-link-wallet-request", attempt);
        return m_service->handle(r);
    }
    EngineReply mark(const QJsonObject& body) { return post(kMark, body); }
    // The agent asks Link about the device; the user enters the phrase on Link's device page and answers.
    int answerInLink(const QString& device, bool approve)
    {
        // Each call asks anew, so a device refused earlier can be asked about again. The result is
        // the status of the page's answer and not the decision: a refusal that was taken also
        // gives 200.
        const EngineReply asked = post("/api/v1/user/link_wallet/devices", QJsonObject{{"device_id", device}});
        EXPECT_EQ(asked.status, 200) << asked.body.toStdString();
        return engine::test::answerLinkDevicePage(engine::test::linkBrowser(*m_service),
                                                  QUrl(asked.json().value("url").toString()),
                                                  asked.json().value("phrase").toString(), approve);
    }
    static QJsonObject report(const QString& key, bool success, const QJsonObject& extra = {})
    {
        QJsonObject body{{"feature_key", key}, {"success", success}, {"summary", QJsonObject{}}};
        // insert() overwrites, so `extra` can replace the empty summary, as the Link reports do to
        // carry their device_id.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        return body;
    }
};

TEST_F(EngineFeatureRoutesTest, TheListIsOrderedAndOffersTheLinkWalletOnlyToTheLatestAttempt)
{
    const QStringList seeded{kLocal, kCloud, kDeviceKey};
    EXPECT_EQ(pendingKeys(), seeded);
    const auto features = pending();
    ASSERT_EQ(features.size(), 3);
    EXPECT_TRUE(features[0].graph_setup);
    EXPECT_FALSE(features[2].auto_runnable);
    EXPECT_EQ(features[1].attempt_count, 0);

    // The header alone offers nothing; the attempt must first be announced through the connect
    // route.
    EXPECT_EQ(pendingKeys("req-1"), seeded) << "no attempt announced yet";
    ASSERT_EQ(post("/api/v1/user/link_wallet/connect", QJsonObject{{"request_id", "req-1"}}).status, 200);
    EXPECT_EQ(pendingKeys("req-1"), seeded + QStringList{kLinkWallet});
    // The new attempt names the one it follows. From here "req-1" gets the plain list again and
    // only "req-2" is offered the wallet.
    ASSERT_EQ(post("/api/v1/user/link_wallet/connect",
                   QJsonObject{{"request_id", "req-2"}, {"previous_request_id", "req-1"}})
                  .status,
              200);
    EXPECT_EQ(pendingKeys("req-1"), seeded);
    // Attempt ids are compared with their case: "REQ-2" is not "req-2".
    EXPECT_EQ(pendingKeys("REQ-2"), seeded);
    EXPECT_EQ(pendingKeys(), seeded);
    EXPECT_EQ(pendingKeys("req-2"), seeded + QStringList{kLinkWallet});
    EXPECT_TRUE(pending("req-2").last().auto_runnable) << "the announced attempt may run here";

    EXPECT_EQ(send("GET", kPending, QByteArray(), false).status, 401);
}

// A connection attempt runs on the computer that announced it, and connects the device the user approved in Link;
// every new attempt is a feature to run again.
TEST_F(EngineFeatureRoutesTest, ALinkConnectionConnectsOnlyTheDeviceLinkApproved)
{
    const auto status = [&](const QString& device) {
        return send("GET", "/api/v1/user/link_wallet/status?device_id=" + device).json();
    };
    const QString device = QStringLiteral("7d1f0c2e-5b3a-4e8f-9a61-0c2d4e6f8a10");
    const QJsonObject completed{{"status", "completed"}, {"summary", QJsonObject{{"device_id", device}}}};

    ASSERT_EQ(post("/api/v1/user/link_wallet/connect", QJsonObject{{"request_id", "req-1"}}).status, 200);
    // The header must match the announced attempt for the apply as well, not just for the list.
    EXPECT_EQ(applyLink("req-0").status, 409) << "not the attempt announced";
    const EngineReply leased = applyLink("req-1");
    ASSERT_EQ(leased.json().value("status"), "running");
    const QString lease = leased.json().value("lease_id").toString();

    QJsonObject outcome = report(kLinkWallet, true, completed);
    // The same report, under the same lease, is sent three times below. A 409 for a missing
    // approval leaves the lease open, which is why the third try can still succeed once Link has
    // approved.
    outcome.insert("lease_id", lease);
    // Link has not approved the device: the report is refused and nothing connects.
    EXPECT_EQ(mark(outcome).status, 409);
    EXPECT_FALSE(status(device).value("requested_device_connected").toBool());

    ASSERT_EQ(answerInLink(device, false), 200);
    EXPECT_EQ(mark(outcome).status, 409) << "refused in Link";
    // The refusal is not final: this asks again about the same device, and the approval then
    // counts.
    ASSERT_EQ(answerInLink(device, true), 200);
    ASSERT_EQ(mark(outcome).status, 200);
    EXPECT_EQ(status(device).value("requested_device_connected"), true);
    EXPECT_EQ(status(device).value("device_id"), device);
    EXPECT_FALSE(pendingKeys("req-1").contains(kLinkWallet));

    // Disconnecting this computer keeps the wallet on; a new attempt offers the feature again.
    ASSERT_EQ(post("/api/v1/user/link_wallet/disconnect", QJsonObject{{"device_id", device}}).status, 200);
    // "enabled" belongs to the account's wallet and "requested_device_connected" to the device in
    // the query, so the first stays true while the second turns false.
    EXPECT_EQ(status(device).value("enabled"), true);
    EXPECT_FALSE(status(device).value("requested_device_connected").toBool());
    ASSERT_EQ(post("/api/v1/user/link_wallet/connect",
                   QJsonObject{{"request_id", "req-2"}, {"previous_request_id", "req-1"}})
                  .status,
              200);
    EXPECT_TRUE(pendingKeys("req-2").contains(kLinkWallet));
}

// An attempt whose app quit or was killed while Link waited never holds the feature against the next attempt: the
// next one leases it at once, and the lost run's report is refused even after Link approved its device.
TEST_F(EngineFeatureRoutesTest, ANewLinkAttemptSupersedesTheLeaseOfAnInterruptedOne)
{
    const QString device = QStringLiteral("2c9e4b1a-6f3d-4a7e-8b05-1d3f5a7c9e21");
    ASSERT_EQ(post("/api/v1/user/link_wallet/connect", QJsonObject{{"request_id", "req-1"}}).status, 200);
    const EngineReply first = applyLink("req-1");
    ASSERT_EQ(first.json().value("status"), "running");
    const QString lost = first.json().value("lease_id").toString();

    // Announcing "req-2" is what frees the feature. The first lease is neither reported on nor
    // timed out here, as the clock is not moved.
    ASSERT_EQ(post("/api/v1/user/link_wallet/connect",
                   QJsonObject{{"request_id", "req-2"}, {"previous_request_id", "req-1"}})
                  .status,
              200);
    const EngineReply next = applyLink("req-2");
    ASSERT_EQ(next.json().value("status"), "running") << next.body.toStdString();
    EXPECT_NE(next.json().value("lease_id").toString(), lost);
    // Only a new attempt supersedes a lease. A second apply within the same attempt is told
    // "leased" and gets no lease of its own.
    EXPECT_EQ(applyLink("req-2").json().value("status"), "leased") << "the new run holds its lease";

    // The approval is given for the device and not for a run, so the lost run's report below can
    // fail only for its lease, as the error "lease_not_open" confirms.
    ASSERT_EQ(answerInLink(device, true), 200);
    QJsonObject outcome = report(kLinkWallet, true,
                                 {{"status", "completed"}, {"summary", QJsonObject{{"device_id", device}}}});
    outcome.insert("lease_id", lost);
    const EngineReply refused = mark(outcome);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json().value("error"), "lease_not_open");
    EXPECT_FALSE(send("GET", "/api/v1/user/link_wallet/status?device_id=" + device)
                     .json()
                     .value("requested_device_connected")
                     .toBool());

    // Nothing but the lease id changes in the report, so the 200 shows that the lease alone
    // decided between the two runs.
    outcome.insert("lease_id", next.json().value("lease_id"));
    EXPECT_EQ(mark(outcome).status, 200) << "the run that holds the lease connects";
    EXPECT_TRUE(send("GET", "/api/v1/user/link_wallet/status?device_id=" + device)
                    .json()
                    .value("requested_device_connected")
                    .toBool());
}

// Link asks its user about each new device: the user enters the device's phrase on Link's device page and approves or
// refuses there. Only an approval grants the device; a question nobody answers in time lapses.
TEST_F(EngineFeatureRoutesTest, LinkAsksItsUserAboutEachDeviceOnItsDevicePage)
{
    enum class Answer { approved, refused, abandoned };
    const auto browser = engine::test::linkBrowser(*m_service);
    // The lookup gives a result that holds an optional user: the arrow goes through the result and
    // value() takes the user out. The seed has already made this account.
    const QString userId = m_service->store().userByEmail(engine::test::kDemoEmail)->value().id;
    EXPECT_EQ(post("/api/v1/user/link_wallet/devices", QByteArray(R"({"device_id":"d"})"), false).status, 401);
    for (const auto& [name, answer] : {std::pair{"approved", Answer::approved}, std::pair{"refused", Answer::refused},
                                       std::pair{"abandoned", Answer::abandoned}}) {
        SCOPED_TRACE(name);
        // A new id for each row keeps a grant or refusal from one row out of the next.
        const QString device = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const EngineReply asked = post("/api/v1/user/link_wallet/devices", QJsonObject{{"device_id", device}});
        ASSERT_EQ(asked.status, 200);
        const QUrl page(asked.json().value("url").toString());
        const QString phrase = asked.json().value("phrase").toString();
        EXPECT_EQ(page.path(), "/device");
        EXPECT_TRUE(QRegularExpression("^[a-z]+-[a-z]+-[a-z]+$").match(phrase).hasMatch()) << phrase.toStdString();
        // Asks the engine each time it is called, so one lambda can follow the question from
        // "waiting" to its end.
        const auto said = [&] {
            return send("GET", "/api/v1/user/link_wallet/devices/" + device).json().value("status").toString();
        };
        EXPECT_EQ(said(), "waiting");
        // A wrong phrase gives 404, the same as a question that is no longer open, and uses
        // nothing up: the right phrase still works afterwards.
        EXPECT_EQ(engine::test::answerLinkDevicePage(browser, page, "not-the-phrase", true), 404);
        EXPECT_EQ(said(), "waiting") << "a wrong phrase answers nothing";

        // The phrase as a user may type it.
        const QString typed = QString(phrase).replace(u'-', QStringLiteral("  ")).toUpper();
        if (answer == Answer::abandoned) {
            // Moves on by exactly the configured lifetime: a question has lapsed at that second,
            // not one later.
            m_clock->advance(std::chrono::seconds(m_service->config().linkApprovalLifetime));
            EXPECT_EQ(engine::test::answerLinkDevicePage(browser, page, typed, true), 404) << "no longer waiting";
        } else {
            EXPECT_EQ(engine::test::answerLinkDevicePage(browser, page, typed, answer == Answer::approved), 200);
            // This second answer always approves, even in the "refused" row, so the 404 also shows
            // that a refusal can't be turned into an approval on the same question.
            EXPECT_EQ(engine::test::answerLinkDevicePage(browser, page, phrase, true), 404) << "answered once";
        }
        EXPECT_EQ(said(), answer == Answer::approved ? "approved" : answer == Answer::refused ? "refused" : "expired");
        // The grant is read from the store as well as from the route, so a lapsed or refused
        // question is seen to leave no grant behind.
        EXPECT_EQ(m_service->store().linkDeviceGranted(userId, device), answer == Answer::approved);
    }
    EXPECT_EQ(send("GET", "/api/v1/user/link_wallet/devices/never-asked").status, 404);
}

// A database made before Link's questions were kept gains them on open.
TEST_F(EngineFeatureRoutesTest, AnOlderDatabaseGainsLinksQuestionsOnOpen)
{
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("link_approvals")));
    open();
    // Asking and answering both need the stored question, so one full round on the reopened
    // database is enough to show that the table is there.
    ASSERT_EQ(answerInLink(QStringLiteral("7d1f0c2e-5b3a-4e8f-9a61-0c2d4e6f8a10"), true), 200);
}

TEST_F(EngineFeatureRoutesTest, ApplyingLeasesLocalFeaturesAndCompletesCloudOnes)
{
    // The rows run in order against one store and build on each other. Lease numbers are counted
    // up only when a lease is given: kLocal gets L1, asking again under that lease uses no number,
    // and so kDeviceKey gets L2.
    const struct {
        const char* name;
        QString key;
        int status;
        QJsonObject reply;
    } rows[] = {
        {"cloud feature", kCloud, 200, {{"feature_key", kCloud}, {"status", "completed"}}},
        {"cloud feature again", kCloud, 200, {{"feature_key", kCloud}, {"status", "completed"}}},
        {"local feature", kLocal, 200, {{"feature_key", kLocal}, {"status", "running"}, {"lease_id", "L1"}}},
        {"local feature under lease",
         kLocal,
         200,
         {{"feature_key", kLocal}, {"status", "leased"}, {"error", "Lease L1 on this feature is still open."}}},
        {"another local feature",
         kDeviceKey,
         200,
         {{"feature_key", kDeviceKey}, {"status", "running"}, {"lease_id", "L2"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const EngineReply reply = apply(row.key);
        EXPECT_EQ(reply.status, row.status);
        // Compares the whole object, so a completed or "leased" reply that also carried a lease_id
        // would fail.
        EXPECT_EQ(reply.json(), row.reply);
        EXPECT_TRUE(ApplyFeatureResponse::decode(reply.json()).has_value());
    }
    // A lease does not take a feature off the list; only completion does, so of the three seeded
    // features just the cloud one is gone.
    EXPECT_EQ(pendingKeys(), (QStringList{kLocal, kDeviceKey}));
    EXPECT_EQ(apply("no_such_feature").status, 404);
    // A body without a feature_key is malformed and gets 422, while a well-formed but unknown key
    // gets 404.
    EXPECT_EQ(post(kApply, QJsonObject{}).status, 422);
}

TEST_F(EngineFeatureRoutesTest, ALeaseClosesOnceAndOnlyBlockedOrFailedComeWithoutOne)
{
    // Completing the cloud feature first leaves just the two leased ones on the list, L1 for
    // kLocal and L2 for kDeviceKey, which the rows below rely on.
    ASSERT_EQ(apply(kCloud).json().value("status"), "completed");
    ASSERT_EQ(apply(kLocal).json().value("lease_id"), "L1");
    ASSERT_EQ(apply(kDeviceKey).json().value("lease_id"), "L2");
    // Order matters here too: each row starts from the state the one before it left. localAttempts
    // is the running total for kLocal: blocked makes it 1, the failure under L1 makes it 2 and the
    // failure without a lease makes it 3, while reports refused with 409 or 422 add nothing. The
    // blocked report names no lease and leaves L1 open, so the next row can still close it.
    const struct {
        const char* name;
        QJsonObject body;
        int status;
        QStringList pendingAfter;
        qint64 localAttempts;
    } rows[] = {
        {"unknown lease",
         report(kLocal, true, {{"status", "completed"}, {"lease_id", "L9"}}),
         409,
         {kLocal, kDeviceKey},
         0},
        {"another feature's lease",
         report(kLocal, true, {{"status", "completed"}, {"lease_id", "L2"}}),
         409,
         {kLocal, kDeviceKey},
         0},
        {"no lease for a completion", report(kLocal, true, {{"status", "completed"}}), 409, {kLocal, kDeviceKey}, 0},
        {"blocked without a lease", report(kLocal, false, {{"status", "blocked"}}), 200, {kLocal, kDeviceKey}, 1},
        {"failure under the lease",
         report(kLocal, false, {{"status", "failed"}, {"lease_id", "L1"}, {"error", "x"}}),
         200,
         {kLocal, kDeviceKey},
         2},
        {"the closed lease again",
         report(kLocal, true, {{"status", "completed"}, {"lease_id", "L1"}}),
         409,
         {kLocal, kDeviceKey},
         2},
        {"failed without a lease", report(kLocal, false, {{"status", "failed"}}), 200, {kLocal, kDeviceKey}, 3},
        {"success under its lease",
         report(kDeviceKey, true, {{"status", "completed"}, {"lease_id", "L2"}}),
         200,
         {kLocal},
         3},
        {"a done feature", report(kDeviceKey, true, {{"status", "completed"}, {"lease_id", "L2"}}), 409, {kLocal}, 3},
        {"success missing", QJsonObject{{"feature_key", kLocal}, {"status", "blocked"}}, 422, {kLocal}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mark(row.body).status, row.status);
        EXPECT_EQ(pendingKeys(), row.pendingAfter);
        // first() is kLocal in every row: it sorts ahead of kDeviceKey and is never completed
        // inside the table.
        EXPECT_EQ(pending().first().attempt_count, row.localAttempts);
    }
    // After its lease closed, the feature can be leased again, under a new id.
    EXPECT_EQ(apply(kLocal).json().value("lease_id"), "L3");
    EXPECT_EQ(mark(report(kLocal, true, {{"status", "completed"}, {"lease_id", "L3"}})).status, 200);
    EXPECT_TRUE(pendingKeys().isEmpty());
    // Applying a finished local feature answers "completed" and opens no new lease, so a client
    // that asks twice does not run it again.
    EXPECT_EQ(apply(kLocal).json().value("status"), "completed");
}

// A database made before the feature tables existed gains them on open and keeps its accounts and sessions.
TEST_F(EngineFeatureRoutesTest, AnOlderDatabaseGainsTheFeatureTablesOnOpen)
{
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("features")));
    open();
    // Uses the access token from before the reopen, so a 200 means that the session outlived the
    // schema change.
    EXPECT_EQ(send("GET", QStringLiteral("/status")).status, 200) << "the old session still signs in";
    const auto user = m_service->store().userByEmail(engine::test::kDemoEmail);
    ASSERT_TRUE(user && user->has_value());
    // The tables come back without rows: features are offered only after a seed names them, here
    // by the seed() that follows.
    EXPECT_TRUE(pendingKeys().isEmpty());
    seed();
    EXPECT_EQ(pendingKeys(), (QStringList{kLocal, kCloud, kDeviceKey}));
    EXPECT_EQ(apply(kLocal).json().value("status"), "running");
}

// A database made before the Link device grants and the key sign-ins were kept gains both on open.
TEST_F(EngineFeatureRoutesTest, AnOlderDatabaseGainsTheLinkGrantsAndKeySignInsOnOpen)
{
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("link_device_grants")));
    open();
    const QString device = QStringLiteral("7d1f0c2e-5b3a-4e8f-9a61-0c2d4e6f8a10");
    // Approving a device after the reopen writes a grant, which the store lookup below then finds.
    ASSERT_EQ(answerInLink(device, true), 200);
    const auto user = m_service->store().userByEmail(engine::test::kDemoEmail);
    ASSERT_TRUE(user && user->has_value());
    EXPECT_EQ(m_service->store().linkDeviceGranted((*user)->id, device), true);
    EXPECT_EQ(m_service->store().activeDeviceKeys((*user)->id), QStringList());
}

} // namespace
