/*
 * Exercises FeatureMigrationManager by giving it closures that queue their arguments and
 * completions in fixture lists instead of reaching a server. A test starts a pass or a Link wallet
 * run, then plays the server: it takes the queued fetch, apply, report, status or disconnect
 * completion and calls it with a chosen answer. Between answers settle() delivers posted work, so
 * the next request shows up in the lists. SetUp() builds one manager; a test that changes a value
 * copied at construction, such as qa, stopWait or adjust, has to call make() again, while
 * authenticated, user and similar fields are read when the manager asks.
 */
#include "agent/FeatureMigrationManager.h"

#include "foundation/defaults/Defaults.h"

#include "CapturingLog.h"
#include "DrainKeychainQueue.h"
#include "FakeClock.h"
#include "FakeFeatureModels.h"
#include "FakeScheduler.h"
#include "ProcessTestSupport.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Manager = FeatureMigrationManager;

// The manager gets this as homeFolder, and the paths in the fixture's files set are relative to
// it. The probes are fakes, so the folder need not exist; the defaults store lives under TempHome
// instead.
const QString kHome = QStringLiteral("/home/tester");
const QString kCategory = QStringLiteral("com.orvane.FeatureMigration");

// The default arguments give a cloud feature that a pass may run unattended. Setting local sends
// it down the check, lease and report path, and graphSetup lets it run while the ring set-up is
// still going on.
PendingFeature feature(const QString& key, bool local = false, bool graphSetup = false, bool autoRunnable = true)
{
    PendingFeature f;
    f.feature_key = key;
    f.requires_local_access = local;
    f.graph_setup = graphSetup;
    f.auto_runnable = autoRunnable;
    f.status = QStringLiteral("pending");
    return f;
}

// A status alone is enough for a cloud feature. A local feature also needs a lease id before its
// run may start, and the error text ends up in the failure log line or in the report.
ApplyFeatureResponse reply(const QString& status, std::optional<QString> lease = {}, std::optional<QString> error = {})
{
    ApplyFeatureResponse r;
    r.status = status;
    r.lease_id = std::move(lease);
    r.error = std::move(error);
    return r;
}

GraphSetup setupIn(const QString& state, std::optional<QString> reason = {})
{
    GraphSetup s;
    s.state = state;
    s.reason = std::move(reason);
    return s;
}

// The manager starts no pass until the source choice is recorded, so the fixture uses the true
// form and the false form makes a check wait.
SourceSettings recorded(bool isRecorded = true)
{
    SourceSettings s;
    s.recorded = isRecorded;
    return s;
}

// One captured markFeatureComplete call. The arguments are kept so a test can compare the whole
// report, and the reply is held back until the test gives it.
struct Mark {
    QString key;
    bool success = false;
    std::optional<QString> status;
    std::optional<QString> lease;
    QMap<QString, QString> summary;
    std::optional<QString> error;
    // Answers whether the report was accepted. Tests usually take it out with std::exchange, which
    // leaves it empty so that answerAll() will not answer it a second time.
    std::function<void(bool)> done;
};

// One captured applyFeature call. Cloud applies and lease requests for local features both arrive
// this way, so a test tells them apart by the key.
struct Apply {
    QString key;
    // Calling it with nullopt stands for a request that got no usable reply. A cloud feature then
    // logs "unknown" as its error, and a local one reports lease_not_acquired.
    std::function<void(std::optional<ApplyFeatureResponse>)> done;
};

// One captured start of a local feature, recorded in place of real work. The pass stays on this
// feature until the test calls completion.
struct LocalRun {
    QString key;
    QString lease;
    // The session generation the run was started under. resetRunState() raises the manager's
    // number, which is how the end of an older run can be told from the current one.
    qint64 generation = 0;
    Manager::Completion completion;
};

// One captured device confirmation, filled while confirmSeam is true. The completion belongs to
// the confirmation, so the run does not end until the test calls it.
struct Confirm {
    bool reported = false;
    std::optional<QString> deviceID;
    QString userID;
    Manager::Completion completion;
};

class FeatureMigrationManagerTest : public ::testing::Test {
protected:
    TempHome home;
    CapturingLog log{QStringList{kCategory}};
    // The scheduler is built on this same clock, so advancing the scheduler also moves the time
    // that the manager stamps on its polls.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    FakeCanvasWorldModel canvas;
    FakeGraphViewModel graph;
    FakeSourceSettingsStore sources;

    bool authenticated = true;
    // Copied into the dependencies by make(), so a change has no effect on a manager that already
    // exists.
    bool qa = false;
    bool fullDiskAccess = true;
    QSet<QString> files; // relative to the home folder
    // Separate from authenticated: a test can be signed in and still have no user id, which the
    // Link start treats as a failure of its own.
    std::optional<QString> user = QStringLiteral("user-1");
    // Progress texts in the order they were set. A nullopt entry is the manager clearing the
    // status when a pass ends.
    QList<std::optional<QString>> statuses;
    // Fetches wait here unanswered, so a pass stays open until the test calls the stored
    // completion.
    QList<std::function<void(QList<PendingFeature>)>> fetches;
    QList<Apply> applies;
    QList<Mark> marks;
    QList<LocalRun> localRuns;
    QList<Confirm> confirms;
    QStringList probeOrder; // "fda" and "file", in the order asked
    // The Link run's collaborators; the confirmation seam is replaced by the real steps when false.
    bool confirmSeam = true;
    bool cleanupSettled = true;
    // Seconds a Link child gets to obey termination before it is killed. Like qa, it is copied by
    // make().
    double stopWait = 3.0;
    QStringList cleanedCards; // "<user>@<home>"
    QList<std::pair<QString, std::function<void(std::optional<LinkWalletStatus>)>>> statusRequests;
    // Used when no Link child is running. Once children had to be stopped first, the request goes
    // to revokes instead, so the two lists show which path was taken.
    QList<std::pair<std::optional<QString>, Manager::Dependencies::DisconnectCompletion>> disconnects;
    QList<std::pair<std::optional<QString>, Manager::Dependencies::DisconnectCompletion>> revokes;
    QList<LinkVerificationPrompt> alerts;
    std::function<void(Manager::Dependencies&)> adjust; // last changes before the manager is made
    // Declared last so that it is destroyed first: it holds plain pointers to canvas, graph and
    // sources and closures that capture the fixture.
    std::unique_ptr<Manager> manager;

    void SetUp() override
    {
        // With the choice recorded, checkAndApply() goes straight to the fetch, which is what
        // startPass() relies on.
        sources.current = recorded();
        make();
    }

    // Replaces the manager with a new one built from the current fixture values. The capture lists
    // are left as they are, so a test that calls this in a loop clears the ones it counts.
    void make()
    {
        Manager::Dependencies d;
        d.client.isAuthenticated = [this] { return authenticated; };
        d.client.setFeatureMigrationStatus = [this](const std::optional<QString>& s) { statuses.append(s); };
        d.client.fetchPendingFeatures = [this](auto done) { fetches.append(std::move(done)); };
        d.client.applyFeature = [this](const QString& key, auto done) { applies.append({key, std::move(done)}); };
        d.client.markFeatureComplete = [this](const QString& key, bool success, const std::optional<QString>& status,
                                              const std::optional<QString>& lease,
                                              const QMap<QString, QString>& summary,
                                              const std::optional<QString>& error, std::function<void(bool)> done) {
            marks.append({key, success, status, lease, summary, error, std::move(done)});
        };
        d.client.signedInUserID = [this] { return user; };
        d.client.defaults = [this] { return home.defaults(); };
        d.scheduler = scheduler;
        d.clock = clock;
        d.canvas = &canvas;
        d.graph = &graph.model;
        d.sources = &sources;
        d.isQASidecar = qa;
        d.probeFullDiskAccess = [this](const QString& folder) {
            // Checked inside the probe, so a call with another folder fails whichever test made
            // it.
            EXPECT_EQ(folder, kHome);
            probeOrder.append("fda");
            return fullDiskAccess;
        };
        d.fileExists = [this](const QString& path) {
            probeOrder.append("file");
            // Turns the full path back into one relative to the home folder. The rows can then
            // list the manager's own database constants: kHome plus "/" plus the constant is found
            // again under the constant itself.
            return files.contains(QDir(kHome).relativeFilePath(path));
        };
        d.homeFolder = kHome;
        d.runLocalFeature = [this](Manager&, const PendingFeature& f, const QString& lease, qint64 generation,
                                   Manager::Completion completion) {
            localRuns.append({f.feature_key, lease, generation, std::move(completion)});
        };
        d.client.fetchLinkWalletStatus = [this](const QString& deviceID, auto done) {
            statusRequests.append({deviceID, std::move(done)});
        };
        d.linkWalletHost = QStringLiteral("link.com");
        d.stopWaitSeconds = stopWait;
        // Clean-ups are recorded as "<user>@<home>", so the expected entries end in
        // "/home/tester/.orvane".
        d.agentHomeDirectory = kHome + "/.orvane";
        d.linkCardCleanupSettled = [this](const QString&) { return cleanupSettled; };
        d.cleanUpLinkCards = [this](const QString& userID, const QString& folder) {
            cleanedCards.append(userID + "@" + folder);
        };
        d.disconnectLinkWallet = [this](const std::optional<QString>& userID, EngineClient*,
                                        const std::optional<QString>&, auto done) {
            disconnects.append({userID, std::move(done)});
        };
        d.revokeLinkWallet = [this](const std::optional<QString>& userID, EngineClient*, auto done) {
            revokes.append({userID, std::move(done)});
        };
        d.presentLinkWalletAlert = [this](const LinkVerificationPrompt& prompt) { alerts.append(prompt); };
        if (confirmSeam)
            d.confirmLinkWalletDevice = [this](Manager&, bool reported, const std::optional<QString>& deviceID,
                                               const QString& userID, qint64, Manager::Completion completion) {
                confirms.append({reported, deviceID, userID, std::move(completion)});
            };
        // Runs after the assignments above, so it can override them, and before the manager takes
        // the dependencies over.
        if (adjust)
            adjust(d);
        manager = std::make_unique<Manager>(std::move(d));
    }

    // What the keychain thread was asked (the Link card clean-up check) answers first.
    static void settle()
    {
        // The keychain queue has to finish before events are sent, because its answers come back
        // to this thread as posted calls.
        drainKeychainQueue();
        // A delivered call may post another one, so the delivery is repeated a fixed number of
        // times. MetaCall limits it to queued invocations; other event types stay in the queue.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }

    // Starts a pass and answers its fetch.
    void startPass(const QList<PendingFeature>& features)
    {
        manager->checkAndApply();
        // An unanswered fetch left from an earlier step makes this fail, so loops must take or
        // clear theirs. A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_EQ(fetches.size(), 1);
        fetches.takeFirst()(features);
        settle();
    }

    // Answers every request as it comes: applies with `answer` for the key, reports with `reported`.
    void answerAll(const std::function<std::optional<ApplyFeatureResponse>(const QString&)>& answer,
                   bool reported = true)
    {
        // Ends at the first round that finds nothing to answer. The bound of 50 keeps a manager
        // that asks without end from hanging the test.
        for (int round = 0; round < 50; ++round) {
            bool answered = false;
            for (auto& a : applies) {
                // Emptying the slot before the call makes sure a later round, or a reply already
                // given by hand, does not answer the same request twice.
                if (auto done = std::exchange(a.done, nullptr)) {
                    done(answer(a.key));
                    answered = true;
                }
            }
            for (auto& m : marks) {
                if (auto done = std::exchange(m.done, nullptr)) {
                    done(reported);
                    answered = true;
                }
            }
            settle();
            if (!answered)
                return;
        }
    }

    // Keys in the order asked for, lease requests included. Nothing is dropped after an answer, so
    // keys from an earlier pass in the same test are still there.
    QStringList appliedKeys() const
    {
        QStringList keys;
        for (const auto& a : applies)
            keys.append(a.key);
        return keys;
    }
    // Messages logged under the feature category. The "[FeatureMigration] Checking..." line does
    // not appear here; tests read it through log.systemLines().
    QStringList featureLines() const
    {
        QStringList out;
        for (const auto& line : log.lines()) {
            if (line.category == kCategory)
                out.append(line.message);
        }
        return out;
    }
};

// Each row closes one gate while the others stay open, so a failure points at a single condition.
// The first row is the control that shows a pass does start when nothing blocks it.
TEST_F(FeatureMigrationManagerTest, GatesKeepAPassFromStarting)
{
    const struct {
        const char* name;
        bool qa, teardown, running, signedIn;
        int fetches;
        QStringList systemLines;
    } rows[] = {
        {"open", false, false, false, true, 1, {"[FeatureMigration] Checking for pending feature backfills"}},
        {"QA sidecar", true, false, false, true, 0, {"[QA sidecar] skipped checkAndApply()"}},
        {"teardown", false, true, false, true, 0, {}},
        {"a pass running", false, false, true, true, 0, {}},
        {"signed out", false, false, false, false, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fetches.clear();
        log.clear();
        qa = row.qa;
        authenticated = row.signedIn;
        // A new manager per row is needed because the QA flag is copied at construction; the
        // teardown and running flags are then set on it directly.
        make();
        manager->accountTeardownInProgress = row.teardown;
        manager->isRunning = row.running;
        manager->checkAndApply();
        EXPECT_EQ(fetches.size(), row.fetches);
        EXPECT_EQ(log.systemLines(), row.systemLines);
        // A blocked check must leave the flag as it found it. For "a pass running" it stays true
        // with 0 fetches; for "teardown" it stays false; for "open" the one fetch turns it on.
        EXPECT_EQ(manager->isRunning, row.running || row.fetches == 1);
        // No row may ask for the source settings: the open row already has a recorded choice, and
        // the blocked rows must stop before that question.
        EXPECT_TRUE(sources.waiting.isEmpty());
    }
    // QA mode: the periodic checks only log, too.
    qa = true;
    make();
    log.clear();
    manager->startPeriodicChecks();
    EXPECT_EQ(log.systemLines(), QStringList{"[QA sidecar] skipped startPeriodicChecks()"});
    // Neither timer may be scheduled and no immediate set-up refresh may be sent, otherwise a QA
    // sidecar would still poll in the background.
    EXPECT_EQ(scheduler->pendingCount(), 0);
    EXPECT_TRUE(canvas.setupRefreshes.isEmpty());
}

// Covers both forms of an unrecorded choice: no settings at all, and settings whose recorded flag
// is false. Either makes the check ask for the settings and return without fetching or marking
// itself as running.
TEST_F(FeatureMigrationManagerTest, AnUnrecordedSourceChoiceAsksForTheSettingsAndComesBackOnlyWhenRecorded)
{
    for (const std::optional<SourceSettings>& unrecorded :
         {std::optional<SourceSettings>(), std::optional(recorded(false))}) {
        sources.current = unrecorded;
        manager->checkAndApply();
        // On the second time round the loop this also shows that the first request was used up,
        // since a leftover one would make the count 2.
        ASSERT_EQ(sources.waiting.size(), 1);
        EXPECT_TRUE(fetches.isEmpty());
        sources.deliver(std::nullopt); // a failed read
        sources.deliver(unrecorded);
        EXPECT_TRUE(fetches.isEmpty());
        EXPECT_FALSE(manager->isRunning);
    }
    // sources.current is still the unrecorded form here, so the check waits again. What starts the
    // fetch is the delivered value.
    manager->checkAndApply();
    sources.deliver(recorded());
    EXPECT_EQ(fetches.size(), 1);
    EXPECT_TRUE(manager->isRunning);
}

// The pass works through one feature at a time: each reply leads to the next apply. Three features
// give three progress texts and a final nullopt that clears the status.
TEST_F(FeatureMigrationManagerTest, APassAppliesCloudFeaturesInOrderWithProgress)
{
    startPass({feature("a"), feature("b"), feature("c")});
    EXPECT_EQ(log.systemLines(), (QStringList{"[FeatureMigration] Checking for pending feature backfills",
                                              "[FeatureMigration] Runnable pending: a,b,c (count=3)"}));
    answerAll([](const QString&) { return reply("completed"); });
    EXPECT_EQ(appliedKeys(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(statuses, (QList<std::optional<QString>>{"Setting up (1 of 3)", "Setting up (2 of 3)",
                                                       "Setting up (3 of 3)", std::nullopt}));
    EXPECT_EQ(featureLines().last(), "All pending features processed.");
    EXPECT_FALSE(manager->isRunning);
    EXPECT_TRUE(marks.isEmpty()) << "cloud features are not reported";
}

// A pass that finds nothing to run logs its opening line, clears the status once and releases
// isRunning. It writes no "All pending features processed." line.
TEST_F(FeatureMigrationManagerTest, AListWithNothingRunnableEndsSilently)
{
    // The lists are an empty one, features that are not auto-runnable, and the Link wallet
    // feature. The last is auto-runnable, yet an ordinary pass leaves it out; it is started
    // through connectLinkWallet().
    const QList<QList<PendingFeature>> lists{
        {},
        {feature("a", false, false, false), feature("b", true, false, false)},
        {feature(Manager::kLinkWalletConnectFeature, true)},
    };
    for (const auto& list : lists) {
        statuses.clear();
        log.clear();
        startPass(list);
        EXPECT_EQ(log.systemLines(), QStringList{"[FeatureMigration] Checking for pending feature backfills"});
        EXPECT_TRUE(featureLines().isEmpty());
        EXPECT_EQ(statuses, QList<std::optional<QString>>{std::nullopt});
        EXPECT_TRUE(applies.isEmpty());
        EXPECT_FALSE(manager->isRunning);
    }
}

// Both "skipped" and "success" count as applied. A missing reply is logged as "unknown" and a
// failed one with its own error, and in both cases the next feature is still applied.
TEST_F(FeatureMigrationManagerTest, SkippedCountsAsAppliedAndAFailureLetsThePassGoOn)
{
    startPass({feature("a"), feature("b"), feature("c"), feature("d")});
    answerAll([](const QString& key) -> std::optional<ApplyFeatureResponse> {
        if (key == "a")
            return reply("skipped");
        if (key == "b")
            return std::nullopt;
        if (key == "c")
            return reply("failed", {}, QStringLiteral("quota"));
        return reply("success");
    });
    EXPECT_EQ(featureLines(),
              (QStringList{"Applying feature a", "Cloud feature a applied.", "Applying feature b",
                           "Cloud feature b failed: unknown", "Applying feature c", "Cloud feature c failed: quota",
                           "Applying feature d", "Cloud feature d applied.", "All pending features processed."}));
    const auto lines = log.lines();
    // Finds the first failure line, which is the one for feature b. Failures have to be logged at
    // the critical level, not just worded as failures.
    const auto failed = std::find_if(lines.begin(), lines.end(),
                                     [](const auto& l) { return l.message.contains("failed"); });
    ASSERT_NE(failed, lines.end());
    EXPECT_EQ(failed->level, QtCriticalMsg);
}

// A set-up in progress, here "importing", lets through the features flagged as graph set-up and
// puts off the others. The pass then ends instead of waiting, so a later check picks the rest up.
TEST_F(FeatureMigrationManagerTest, WhileTheSetUpRunsItsFeaturesGoFirstAndTheRestWaits)
{
    const QList<PendingFeature> pass{feature("x"), feature("y", false, true), feature("z")};
    canvas.setup = setupIn("importing");
    startPass(pass);
    answerAll([](const QString&) { return reply("completed"); });
    EXPECT_EQ(appliedKeys(), QStringList{"y"});
    // The number is the feature's place in the whole runnable list, not a count of what this pass
    // runs: y is second of x, y, z, so the text says 2 of 3 although one feature is applied.
    EXPECT_EQ(statuses, (QList<std::optional<QString>>{"Setting up (2 of 3)", std::nullopt}));
    EXPECT_EQ(featureLines().last(), "Deferring enrichment until ring setup finishes.");
    EXPECT_FALSE(manager->isRunning);

    // A failed read, or a set-up waiting on the user or on calls, holds nothing back.
    const struct {
        const char* name;
        GraphSetup setup;
        // When the read failed, the set-up state still held by the model is not relied on:
        // "importing" would hold x and z back, but this row expects them to run.
        bool readFailed;
    } rows[] = {
        {"read failed", setupIn("importing"), true},
        {"waiting for calls", setupIn("scoring", QStringLiteral("waiting_for_calls")), false},
        {"sources not chosen", setupIn("waiting", QStringLiteral("sources_not_chosen")), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        applies.clear();
        canvas.setup = row.setup;
        canvas.readFailed = row.readFailed;
        startPass(pass);
        answerAll([](const QString&) { return reply("completed"); });
        EXPECT_EQ(appliedKeys(), (QStringList{"x", "y", "z"}));
    }
}

// Takes a local feature through its possible ends: left alone as native, reported blocked,
// reported failed for an unknown key or a missing lease, or leased and run. Each row names the
// probes expected, and a cloud feature behind it shows that the pass moves on.
TEST_F(FeatureMigrationManagerTest, LocalFeaturesAreCheckedLeasedOrReportedByKey)
{
    const QString chat = Manager::kWhatsAppChatDatabase;
    const QString calls = Manager::kCallHistoryDatabase;
    const struct {
        const char* name;
        QString key;
        bool fda;
        QSet<QString> files;
        // The probes stop at the first one that fails, and their order depends on the key. With
        // neither access nor database, an ios_calls key asks "fda" first and reports
        // full_disk_access_missing, while a whatsapp key asks "file" first and reports
        // source_not_installed.
        QStringList probes;
        // Empty both when no lease is asked for and when the request gets no reply; the leased
        // flag tells the two apart.
        std::optional<ApplyFeatureResponse> lease; // the lease reply, when one is asked for
        bool leased;
        // Empty when no report is expected, as for the native key and for a granted lease.
        std::optional<QString> status; // the report
        std::optional<QString> error;
        QMap<QString, QString> summary;
        // True when the lease reply carries a lease id. A "running" status without an id starts
        // nothing and is reported as lease_not_acquired.
        bool runs;
    } rows[] = {
        {"native key", "commerce_executor_device_key_v1", true, {}, {}, {}, false, {}, {}, {}, false},
        {"calls without FDA or database",
         "ios_calls_backfill_v1",
         false,
         {},
         {"fda"},
         {},
         false,
         "blocked",
         "full_disk_access_missing",
         {{"blocked_reason", "full_disk_access_missing"}},
         false},
        {"calls without database",
         "ios_calls_backfill_v2",
         true,
         {},
         {"fda", "file"},
         {},
         false,
         "blocked",
         "source_not_installed",
         {{"blocked_reason", "source_not_installed"}},
         false},
        {"whatsapp without FDA or database",
         "whatsapp_sealed_backfill_v1",
         false,
         {},
         {"file"},
         {},
         false,
         "blocked",
         "source_not_installed",
         {{"blocked_reason", "source_not_installed"}},
         false},
        {"whatsapp without FDA",
         "whatsapp_sealed_backfill_v2",
         false,
         {chat},
         {"file", "fda"},
         {},
         false,
         "blocked",
         "full_disk_access_missing",
         {{"blocked_reason", "full_disk_access_missing"}},
         false},
        {"whatsapp calls look at their own database",
         "whatsapp_calls_backfill_v1",
         true,
         {chat},
         {"file"},
         {},
         false,
         "blocked",
         "source_not_installed",
         {{"blocked_reason", "source_not_installed"}},
         false},
        {"FDA-only key without FDA",
         "contacts_sync_v1",
         false,
         {},
         {"fda"},
         {},
         false,
         "blocked",
         "full_disk_access_missing",
         {{"blocked_reason", "full_disk_access_missing"}},
         false},
        {"unknown local key",
         "mystery_backfill_v1",
         false,
         {},
         {},
         {},
         false,
         "failed",
         "unknown_local_feature",
         {},
         false},
        {"lease refused with an error",
         "ios_calls_backfill_v1",
         true,
         {calls},
         {"fda", "file"},
         reply("leased", {}, QStringLiteral("Lease L1 is still open.")),
         true,
         "failed",
         "Lease L1 is still open.",
         {},
         false},
        {"no lease reply",
         "contacts_sync_v1",
         true,
         {},
         {"fda"},
         std::nullopt,
         true,
         "failed",
         "lease_not_acquired",
         {},
         false},
        {"running without a lease id",
         "contacts_sync_v1",
         true,
         {},
         {"fda"},
         reply("running"),
         true,
         "failed",
         "lease_not_acquired",
         {},
         false},
        {"lease granted",
         "contacts_sync_v1",
         true,
         {},
         {"fda"},
         reply("running", QStringLiteral("L7")),
         true,
         {},
         {},
         {},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        applies.clear();
        marks.clear();
        localRuns.clear();
        probeOrder.clear();
        fullDiskAccess = row.fda;
        files = row.files;
        make();
        // The second feature is a plain cloud one, so its apply request is the sign that the first
        // feature has been dealt with.
        startPass({feature(row.key, true), feature("after")});
        EXPECT_EQ(probeOrder, row.probes);
        // The lease is asked for through applyFeature with the local key, so it is the first entry
        // in applies. The reply is given by hand to let the row choose it.
        if (row.leased) {
            ASSERT_EQ(applies.size(), 1);
            EXPECT_EQ(applies[0].key, row.key);
            std::exchange(applies[0].done, nullptr)(row.lease);
            settle();
        }
        if (row.status) {
            ASSERT_EQ(marks.size(), 1);
            EXPECT_EQ(marks[0].key, row.key);
            EXPECT_FALSE(marks[0].success);
            EXPECT_EQ(marks[0].status, row.status);
            // These reports end a feature whose run never started, so there is no lease to hand
            // back.
            EXPECT_EQ(marks[0].lease, std::nullopt);
            EXPECT_EQ(marks[0].error, row.error);
            EXPECT_EQ(marks[0].summary, row.summary);
            // The report has to be answered before the pass continues, because the next feature
            // waits for its completion.
            std::exchange(marks[0].done, nullptr)(true);
            settle();
        } else {
            EXPECT_TRUE(marks.isEmpty());
        }
        if (row.runs) {
            ASSERT_EQ(localRuns.size(), 1);
            EXPECT_EQ(localRuns[0].key, row.key);
            EXPECT_EQ(localRuns[0].lease, "L7");
            // The run must carry the manager's current generation, since that number decides later
            // whether its end still counts.
            EXPECT_EQ(localRuns[0].generation, manager->sessionGeneration);
            EXPECT_EQ(appliedKeys(), QStringList{row.key}) << "the pass waits for the run";
            localRuns[0].completion();
            settle();
        }
        // Whatever happened, the pass goes on to the next feature.
        EXPECT_EQ(appliedKeys().last(), "after");
    }
}

// Calls reportFeatureResult() directly and follows what it does for the Link feature: choose a
// message on failure, store the device id on success, and hand over to the confirmation if the
// user and the session are unchanged when the report returns.
TEST_F(FeatureMigrationManagerTest, LinkReportsRecordTheDeviceAndConfirmOnlyForTheSameUser)
{
    const PendingFeature link = feature(Manager::kLinkWalletConnectFeature, true);
    // The id is stored under a per-user key, so the device of one account is not taken for that of
    // another.
    const QString pendingKey = Manager::kPendingDeviceIDPrefix + "user-1";
    int completions = 0;
    const auto count = [&completions] { ++completions; };

    // Not completed: the failure message, the pass's completion straight after the report.
    // An approval the agent could not keep in the keyring says so; nothing was connected to disconnect.
    manager->reportFeatureResult(link, "failed", "L0", {}, QStringLiteral("link_grant_not_kept"), count);
    EXPECT_EQ(manager->linkWalletFailureMessage, Manager::kGrantNotKeptMessage);
    ASSERT_EQ(marks.size(), 1);
    std::exchange(marks[0].done, nullptr)(true);
    settle();
    marks.clear();
    completions = 0;
    manager->linkWalletFailureMessage.reset();

    // An error other than link_grant_not_kept gets the general failure message.
    manager->reportFeatureResult(link, "failed", "L1", {}, QStringLiteral("exit 3"), count);
    EXPECT_EQ(manager->linkWalletFailureMessage, Manager::kLinkFailureMessage);
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0].lease, "L1");
    // The report itself is refused here, and the completion must still run, or the pass would wait
    // for good.
    std::exchange(marks[0].done, nullptr)(false);
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(confirms.isEmpty());

    // Completed with a device id: stored for the user, then the confirmation with the report's result.
    manager->linkWalletFailureMessage.reset();
    manager->reportFeatureResult(link, "completed", "L2", {{"device_id", "dev-9"}}, std::nullopt, count);
    // Checked before the report is answered: the id is written first, so it is already stored
    // should the reply be lost.
    EXPECT_EQ(home.defaults()->stringValue(pendingKey), "dev-9");
    // Index 1, because the list was cleared after the L0 report and the L1 report sits at index 0.
    EXPECT_TRUE(marks[1].success);
    std::exchange(marks[1].done, nullptr)(true);
    settle();
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_TRUE(confirms[0].reported);
    EXPECT_EQ(confirms[0].deviceID, "dev-9");
    EXPECT_EQ(confirms[0].userID, "user-1");
    EXPECT_EQ(completions, 1) << "the confirmation owns the completion";
    EXPECT_FALSE(manager->linkWalletFailureMessage);

    // The user changes before the report returns, or the run is reset: no confirmation; the run still ends.
    for (const bool changeUser : {true, false}) {
        // The count is taken per round, since both rounds add one completion to the same counter.
        // The user is set back as well, because the first round leaves it as user-2.
        const int before = completions;
        user = QStringLiteral("user-1");
        manager->reportFeatureResult(link, "completed", "L3", {}, std::nullopt, count);
        if (changeUser)
            user = QStringLiteral("user-2");
        else
            manager->resetRunState();
        std::exchange(marks.last().done, nullptr)(true);
        settle();
        // Still the one confirmation from the L2 report; neither round may add another.
        EXPECT_EQ(confirms.size(), 1);
        EXPECT_EQ(completions, before + 1);
    }
}

// An unknown local key is reported without probes or a lease, which makes it the shortest way to a
// report that can be refused.
TEST_F(FeatureMigrationManagerTest, AFailedReportLetsThePassGoOn)
{
    startPass({feature("mystery_v1", true), feature("after")});
    ASSERT_EQ(marks.size(), 1);
    std::exchange(marks[0].done, nullptr)(false);
    settle();
    EXPECT_EQ(appliedKeys(), QStringList{"after"});
}

// Resetting raises the generation, so the reply to feature a, asked for under generation 0,
// reaches a manager at generation 1 and is dropped. It must neither start b nor touch the status
// text.
TEST_F(FeatureMigrationManagerTest, AResetInMidPassDropsTheLateReplyAndTheNextCheckStartsAfresh)
{
    startPass({feature("a"), feature("b")});
    ASSERT_EQ(applies.size(), 1);
    // The Link fields are filled by hand so that the reset has something to clear; an ordinary
    // pass does not set them.
    manager->linkWalletRunRequested = true;
    manager->linkWalletPromptInline = true;
    manager->linkWalletPrompt = LinkVerificationPrompt{QUrl("https://link.example/v"), "blue fox"};
    manager->linkWalletPromptCallback = [](const LinkVerificationPrompt&) {};
    manager->linkWalletFailureMessage = QStringLiteral("x");
    manager->resetRunState();
    EXPECT_EQ(manager->sessionGeneration, 1);
    EXPECT_FALSE(manager->isRunning);
    EXPECT_FALSE(manager->linkWalletRunRequested || manager->linkWalletPromptInline);
    EXPECT_FALSE(manager->linkWalletPrompt || manager->linkWalletPromptCallback || manager->linkWalletFailureMessage);

    // Counted after the reset, so a status change made by the reset itself is not blamed on the
    // late reply.
    const auto before = statuses.size();
    std::exchange(applies[0].done, nullptr)(reply("completed"));
    settle();
    EXPECT_EQ(applies.size(), 1) << "b is not applied";
    EXPECT_EQ(statuses.size(), before);

    startPass({feature("c")});
    answerAll([](const QString&) { return reply("completed"); });
    // The list still holds a from the dropped pass. Key b is missing because its turn never came,
    // and c comes from the new pass.
    EXPECT_EQ(appliedKeys(), (QStringList{"a", "c"}));
    EXPECT_FALSE(manager->isRunning);
}

// The second start must do nothing: two pending timers, one for the checks and one for the set-up
// poll, and a single immediate refresh. Starting twice would otherwise double both.
TEST_F(FeatureMigrationManagerTest, PeriodicChecksStartOnceAndDriveTheChecksAndThePoll)
{
    manager->startPeriodicChecks();
    manager->startPeriodicChecks();
    EXPECT_EQ(scheduler->pendingCount(), 2);
    EXPECT_EQ(canvas.setupRefreshes.size(), 1);
    EXPECT_TRUE(manager->timer.isActive() && manager->setupTimer.isActive());

    // Five seconds bring the first timed poll, so there are two refreshes in all. The further 895
    // s make 900 s since the start, by which point one check has fetched.
    scheduler->advance(5s);
    settle();
    EXPECT_EQ(canvas.setupRefreshes.size(), 2);
    EXPECT_EQ(canvas.setupRefreshes.last(), clock->now());
    scheduler->advance(895s);
    settle();
    EXPECT_EQ(fetches.size(), 1);
}

// Calls pollGraphSetup() with its own models and time. The rings count as loaded once a
// relationships read newer than the one noted at ready has succeeded; until then the poll asks for
// a fresh read, at most once in 15 seconds.
TEST_F(FeatureMigrationManagerTest, ThePollMarksTheRingsLoadedAndThrottlesTheRelationshipsRefresh)
{
    const QDateTime now = clock->now();
    const struct {
        const char* name;
        bool teardown;
        bool signedIn;
        std::optional<GraphSetup> setup;
        bool readFailed;
        // Request numbers that are compared strictly. With readyAfter 3 and a last successful
        // request of 4 the rings are loaded; with 4 and 4 that read is not newer, so another one
        // is asked for.
        std::optional<qint64> readyAfter, successful;
        // The time of the last refresh, or empty for none. At 14 s the poll holds off and at
        // exactly 15 s it asks again, so the limit itself is allowed.
        std::optional<QDateTime> lastRefresh;
        bool loaded;
        // A failed read or rings that are not ready still refresh the set-up, since that is how
        // the state can change. Teardown and a missing account stop even that.
        bool setupRefreshed;
        bool relationshipsRefreshed;
    } rows[] = {
        {"read after ready", false, true, setupIn("ready"), false, 3, 4, {}, true, true, false},
        {"read before ready", false, true, setupIn("ready"), false, 4, 4, {}, false, true, true},
        {"no read yet", false, true, setupIn("ready"), false, 4, {}, {}, false, true, true},
        {"refreshed 14 s ago", false, true, setupIn("ready"), false, 4, 4, now.addSecs(-14), false, true, false},
        {"refreshed 15 s ago", false, true, setupIn("ready"), false, 4, 4, now.addSecs(-15), false, true, true},
        {"read failed", false, true, setupIn("ready"), true, 4, 4, {}, false, true, false},
        {"rings not ready", false, true, setupIn("scoring"), false, 3, 4, {}, false, true, false},
        {"teardown", true, true, setupIn("ready"), false, 3, 4, {}, false, false, false},
        {"no account", false, false, setupIn("ready"), false, 3, 4, {}, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // New models per row keep counts and states from leaking between rows; the manager is
        // shared, which is why its teardown flag is set on every round.
        FakeCanvasWorldModel c;
        FakeGraphViewModel g;
        c.setup = row.setup;
        c.readFailed = row.readFailed;
        c.readyAfter = row.readyAfter;
        if (!row.signedIn)
            c.account.reset();
        g.driveTo(row.successful, row.lastRefresh, now);
        // Makes sure the fake really reached the wanted request number, as the expectations below
        // mean nothing otherwise.
        ASSERT_EQ(g.model.successfulRelationshipsRequest(), row.successful);
        manager->accountTeardownInProgress = row.teardown;
        manager->pollGraphSetup(c, g.model, now);
        EXPECT_EQ(c.ringsLoaded, row.loaded);
        EXPECT_EQ(c.setupRefreshes.size(), row.setupRefreshed ? 1 : 0);
        EXPECT_EQ(g.fetches.size(), row.relationshipsRefreshed ? 1 : 0);
    }
}

// Covers starts that end before a lease is asked for. Whatever stops them, the caller must hear
// back, and nothing may be applied or reported.
TEST_F(FeatureMigrationManagerTest, LinkStartsEndAtOnceWhenTheyCannotRun)
{
    const PendingFeature link = feature(Manager::kLinkWalletConnectFeature, true);
    struct Case {
        const char* name;
        // Runs after make(), since some cases set fields on the new manager.
        std::function<void()> arrange;
        QList<PendingFeature> features; // answered to the fetch when one is made
        // What the caller should be told. In the teardown case it is the message already on the
        // manager, which shows that the start does not clear it first.
        std::optional<QString> message;
    };
    const QList<Case> cases = {
        {"teardown",
         [this] {
             manager->accountTeardownInProgress = true;
             manager->linkWalletFailureMessage = "earlier";
         },
         {},
         "earlier"},
        {"already requested", [this] { manager->linkWalletRunRequested = true; }, {}, std::nullopt},
        {"signed out", [this] { authenticated = false; }, {}, std::nullopt},
        {"no user id", [this] { user.reset(); }, {}, Manager::kCleanupFailureMessage},
        {"clean-up unfinished", [this] { cleanupSettled = false; }, {}, Manager::kCleanupFailureMessage},
        {"no feature", [] {}, {}, Manager::kStartFailureMessage},
        {"not auto-runnable",
         [] {},
         {feature(Manager::kLinkWalletConnectFeature, true, false, false)},
         Manager::kStartFailureMessage},
    };
    for (const auto& c : cases) {
        authenticated = true;
        user = QStringLiteral("user-1");
        cleanupSettled = true;
        fetches.clear();
        make();
        c.arrange();
        // A start turned away before its fetch must leave this flag alone. In "already requested"
        // it belongs to the other run and stays true.
        const bool wasRequested = manager->linkWalletRunRequested;
        // The outer optional tells whether the callback came, the inner one whether it carried a
        // message, so a silent end is not mistaken for no end.
        std::optional<std::optional<QString>> got;
        manager->connectLinkWalletReportingMessage(nullptr, false, [&got](std::optional<QString> m) { got = m; });
        // The clean-up check answers from the keychain thread, so neither the fetch nor the
        // refusal can be expected before this.
        settle();
        if (!fetches.isEmpty()) {
            fetches.takeFirst()(c.features);
            settle();
            EXPECT_FALSE(manager->linkWalletRunRequested) << c.name;
        } else {
            EXPECT_EQ(manager->linkWalletRunRequested, wasRequested) << c.name;
        }
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.message) << c.name;
        EXPECT_TRUE(applies.isEmpty() && marks.isEmpty()) << c.name;
    }
}

// Changes the dependencies so that the Link key counts as native, blocked or unknown. A native one
// ends with no report and no message; the other two are reported without a lease, and the caller
// hears the failure after that report is answered.
TEST_F(FeatureMigrationManagerTest, ALinkFeatureOfAnotherKindIsLeftAloneOrReportedUnleased)
{
    const QString reason = QStringLiteral("full_disk_access_missing");
    struct Case {
        const char* name;
        std::function<void(Manager::Dependencies&)> adjust;
        std::optional<QString> status; // the report, when one is sent
        QMap<QString, QString> summary;
        std::optional<QString> error;
    };
    const QList<Case> cases = {
        {"native",
         [](Manager::Dependencies& d) { d.nativeFeatureKeys = QSet<QString>{Manager::kLinkWalletConnectFeature}; },
         std::nullopt,
         {},
         std::nullopt},
        {"blocked",
         [reason](Manager::Dependencies& d) {
             d.localBlockedReason = [reason](const PendingFeature&) { return reason; };
         },
         "blocked",
         {{"blocked_reason", reason}},
         reason},
        {"unknown key",
         [](Manager::Dependencies& d) { d.localFeatureKeys = QSet<QString>{}; },
         "failed",
         {},
         "unknown_local_feature"},
    };
    for (const auto& c : cases) {
        adjust = c.adjust;
        marks.clear();
        make();
        std::optional<std::optional<QString>> got;
        manager->connectLinkWalletReportingMessage(nullptr, false, [&got](std::optional<QString> m) { got = m; });
        settle();
        ASSERT_EQ(fetches.size(), 1) << c.name;
        fetches.takeFirst()({feature(Manager::kLinkWalletConnectFeature, true)});
        settle();
        EXPECT_TRUE(applies.isEmpty()) << c.name << ": nothing is leased";
        if (c.status) {
            ASSERT_EQ(marks.size(), 1) << c.name;
            EXPECT_EQ(marks[0].status, c.status) << c.name;
            EXPECT_EQ(marks[0].lease, std::nullopt) << c.name;
            EXPECT_EQ(marks[0].summary, c.summary) << c.name;
            EXPECT_EQ(marks[0].error, c.error) << c.name;
            // The message has to wait for the report's reply; given earlier, the caller could
            // start again while the report is still open.
            EXPECT_FALSE(got.has_value()) << c.name << ": ends after the report";
            marks[0].done(true);
            settle();
        } else {
            EXPECT_TRUE(marks.isEmpty()) << c.name;
        }
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.status ? std::optional(Manager::kLinkFailureMessage) : std::nullopt) << c.name;
        EXPECT_FALSE(manager->linkWalletRunRequested) << c.name;
    }
}

TEST_F(FeatureMigrationManagerTest, NoConfiguredLinkHostIsSaidOnce)
{
    // The manager built by SetUp() has a host, so the line must not be there yet. The new manager
    // then has to log it exactly once.
    EXPECT_FALSE(log.contains("No Link wallet host"));
    adjust = [](Manager::Dependencies& d) { d.linkWalletHost.clear(); };
    make();
    EXPECT_EQ(log.messages().filter("No Link wallet host").size(), 1);
}

// The whole successful path: the request flag is set at the start, the fetch brings the feature,
// the lease reply starts the local run, and the run's completion ends everything.
TEST_F(FeatureMigrationManagerTest, ALinkStartLeasesTheFeatureAndFinishesAfterTheRun)
{
    int completions = 0;
    manager->connectLinkWallet([](const LinkVerificationPrompt&) {}, true, [&completions] { ++completions; });
    settle();
    // Stays set until the run ends, which is what turns away a second start in the meantime.
    EXPECT_TRUE(manager->linkWalletRunRequested);
    EXPECT_TRUE(manager->linkWalletPromptInline);
    PendingFeature link = feature(Manager::kLinkWalletConnectFeature, true);
    fetches.takeFirst()({link});
    settle();
    ASSERT_EQ(applies.size(), 1) << "a runnable local key is leased";
    std::exchange(applies[0].done, nullptr)(reply("running", QStringLiteral("L1")));
    settle();
    ASSERT_EQ(localRuns.size(), 1);
    EXPECT_EQ(localRuns[0].lease, "L1");
    localRuns[0].completion();
    // Checked straight after the completion, with no settle(): the caller is told and the prompt
    // callback, inline flag and request flag are cleared within that same call.
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(manager->linkWalletRunRequested);
    EXPECT_FALSE(manager->linkWalletPromptCallback);
    EXPECT_FALSE(manager->linkWalletPromptInline);
}

// A connection whose lease another run holds, or that got no lease at all, started nothing: it is reported failed,
// and the words ask to try again rather than to disconnect what never connected.
TEST_F(FeatureMigrationManagerTest, ALinkRunThatGetsNoLeaseSaysItDidNotStart)
{
    // The first reply says "leased" with an error and no lease id, the second is no reply at all.
    // Both leave the manager without a lease to run under.
    const QList<std::optional<ApplyFeatureResponse>> replies = {
        reply("leased", {}, QStringLiteral("Lease L1 on this feature is still open.")), std::nullopt};
    for (const auto& answer : replies) {
        SCOPED_TRACE(answer ? answer->status.toStdString() : "no reply");
        make();
        applies.clear();
        marks.clear();
        std::optional<std::optional<QString>> got;
        manager->connectLinkWalletReportingMessage(nullptr, false, [&got](std::optional<QString> m) { got = m; });
        settle();
        fetches.takeFirst()({feature(Manager::kLinkWalletConnectFeature, true)});
        settle();
        ASSERT_EQ(applies.size(), 1);
        std::exchange(applies[0].done, nullptr)(answer);
        settle();
        ASSERT_EQ(marks.size(), 1);
        EXPECT_EQ(marks[0].status, "failed");
        EXPECT_EQ(marks[0].lease, std::nullopt);
        std::exchange(marks[0].done, nullptr)(true);
        settle();
        EXPECT_TRUE(localRuns.isEmpty());
        ASSERT_TRUE(got.has_value());
        // Differs from the blocked and unknown-key cases, which end with kLinkFailureMessage
        // although they too are reported without a lease.
        EXPECT_EQ(*got, Manager::kStartFailureMessage);
    }
}

TEST_F(FeatureMigrationManagerTest, ALinkRunResetOnTheWayEndsOnceAndLeavesTheNewRunsRequestAlone)
{
    // Reset after the lease is asked, or after the run is out: either way the caller hears the end once.
    for (const bool resetBeforeLease : {true, false}) {
        SCOPED_TRACE(resetBeforeLease);
        make();
        localRuns.clear();
        applies.clear();
        fetches.clear();
        int completions = 0;
        manager->connectLinkWallet([](const LinkVerificationPrompt&) {}, true, [&completions] { ++completions; });
        settle();
        fetches.takeFirst()({feature(Manager::kLinkWalletConnectFeature, true)});
        settle();
        ASSERT_EQ(applies.size(), 1);
        // The grant below then answers a request from an earlier generation, so no local run may
        // start, yet the caller still gets its completion.
        if (resetBeforeLease)
            manager->resetRunState();
        std::exchange(applies[0].done, nullptr)(reply("running", QStringLiteral("L1")));
        settle();
        if (!resetBeforeLease) {
            ASSERT_EQ(localRuns.size(), 1);
            manager->resetRunState();
            // A new run is asked for before the old one's child exits.
            manager->linkWalletRunRequested = true;
            localRuns[0].completion();
            settle();
            // If the old run's end cleared the flag without comparing generations, the new run
            // would lose its claim and a further start could slip in beside it.
            EXPECT_TRUE(manager->linkWalletRunRequested) << "the old run's end is not the new one's";
        } else {
            EXPECT_TRUE(localRuns.isEmpty());
        }
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(manager->linkWalletFailureMessage);
    }
}

// A later prompt takes the place of the earlier one, and the callback sees both. The alert is
// shown when the caller did not ask for inline prompts, so the same two prompts give 2 alerts or
// 0.
TEST_F(FeatureMigrationManagerTest, LinkPromptsReplaceEachOtherAndStaleOnesAreIgnored)
{
    for (const bool inlinePrompt : {false, true}) {
        make();
        alerts.clear();
        QList<LinkVerificationPrompt> seen;
        manager->connectLinkWallet([&seen](const LinkVerificationPrompt& p) { seen.append(p); }, inlinePrompt, [] {});
        settle();
        const LinkVerificationPrompt first{QUrl("https://link.com/a"), "one"};
        const LinkVerificationPrompt second{QUrl("https://link.com/b"), "two"};
        manager->showLinkWalletPrompt(first, manager->sessionGeneration);
        manager->showLinkWalletPrompt(second, manager->sessionGeneration);
        // One below the current generation stands for a child left over from before a reset. It
        // must not replace the second prompt, reach the callback or raise an alert.
        manager->showLinkWalletPrompt(first, manager->sessionGeneration - 1);
        EXPECT_EQ(manager->linkWalletPrompt, second);
        EXPECT_EQ(seen, (QList<LinkVerificationPrompt>{first, second}));
        EXPECT_EQ(alerts.size(), inlinePrompt ? 0 : 2);
    }
}

// Runs the manager's real confirmation steps. An accepted report saves the device at once; a
// refused one asks for the wallet status, and then saves the device if it is connected or tries to
// revoke the connection if it is not.
TEST_F(FeatureMigrationManagerTest, LinkDeviceConfirmationSavesAsksOrRevokes)
{
    confirmSeam = false;
    // The confirmed id and the pending id have separate keys. Saving moves the device from the
    // pending key to this one.
    const QString deviceKey = Manager::kDeviceIDPrefix + "user-1";
    const QString pendingKey = Manager::kPendingDeviceIDPrefix + "user-1";
    struct Case {
        const char* name;
        bool reported;
        std::optional<QString> deviceID;
        // The outer optional tells whether a status is asked for, the inner one whether the answer
        // holds a status. "status failed" is therefore a filled outer with an empty inner.
        std::optional<std::optional<LinkWalletStatus>> status; // the status answer, when one is asked
        bool childRunning;
        // Empty when no revocation is sent, otherwise the failed flag passed to its completion.
        // True keeps the revocation failure message; false gives the message that the connection
        // was revoked.
        std::optional<bool> revokeFailed; // the revocation's answer, when one runs
        std::optional<QString> message;
        bool saved;
    };
    LinkWalletStatus connected;
    connected.requested_device_connected = true;
    const LinkWalletStatus notConnected;
    const QList<Case> cases = {
        {"no device id", true, std::nullopt, {}, false, {}, Manager::kNoDeviceIDMessage, false},
        {"report accepted", true, "dev-9", {}, false, {}, std::nullopt, true},
        {"status failed",
         false,
         "dev-9",
         std::optional<LinkWalletStatus>{},
         false,
         {},
         Manager::kStatusFailureMessage,
         false},
        {"device connected", false, "dev-9", connected, false, {}, std::nullopt, true},
        {"child running", false, "dev-9", notConnected, true, {}, Manager::kRevocationFailureMessage, false},
        {"revocation failed", false, "dev-9", notConnected, false, true, Manager::kRevocationFailureMessage, false},
        {"revocation done", false, "dev-9", notConnected, false, false, Manager::kRevokedMessage, false},
    };
    for (const auto& c : cases) {
        // Every case starts with a pending id and no confirmed one, whatever the case before it
        // saved.
        home.defaults()->remove(deviceKey);
        home.defaults()->setString(pendingKey, "dev-9");
        statusRequests.clear();
        disconnects.clear();
        cleanedCards.clear();
        make();
        std::unique_ptr<testing::ReadyChild> child;
        if (c.childRunning) {
            // A real process, since the manager looks at whether its child is running. While one
            // is, no disconnect is sent: the cards are cleaned and the revocation counts as
            // failed.
            child = testing::startReadyChild(false);
            manager->linkWalletProcess = child->process;
        }
        int completions = 0;
        manager->confirmLinkWalletDevice(c.reported, c.deviceID, "user-1", manager->sessionGeneration,
                                         [&completions] { ++completions; });
        if (c.status) {
            ASSERT_EQ(statusRequests.size(), 1) << c.name;
            EXPECT_EQ(statusRequests[0].first, "dev-9") << c.name;
            statusRequests[0].second(*c.status);
            settle();
        } else {
            EXPECT_TRUE(statusRequests.isEmpty()) << c.name;
        }
        if (c.revokeFailed) {
            ASSERT_EQ(disconnects.size(), 1) << c.name;
            disconnects[0].second(std::nullopt, *c.revokeFailed);
        } else {
            EXPECT_TRUE(disconnects.isEmpty()) << c.name;
        }
        // Only the running-child case cleans the cards from here. A disconnect that was sent and
        // failed leaves this list empty.
        EXPECT_EQ(cleanedCards, c.childRunning ? QStringList{"user-1@" + kHome + "/.orvane"} : QStringList{}) << c.name;
        EXPECT_EQ(completions, 1) << c.name;
        EXPECT_EQ(manager->linkWalletFailureMessage, c.message) << c.name;
        EXPECT_EQ(home.defaults()->stringValue(deviceKey), c.saved ? std::optional<QString>("dev-9") : std::nullopt)
            << c.name;
        // The pending id is removed just when the device is saved, so it is still stored after a
        // failed status, a failed revocation and even a completed one.
        EXPECT_EQ(home.defaults()->stringValue(pendingKey).has_value(), !c.saved) << c.name;
    }

    // The user changes, or the run is reset, before the status reply: no message, only the completion.
    for (const bool changeUser : {true, false}) {
        statusRequests.clear();
        user = QStringLiteral("user-1");
        make();
        int completions = 0;
        manager->confirmLinkWalletDevice(false, "dev-9", "user-1", manager->sessionGeneration,
                                         [&completions] { ++completions; });
        if (changeUser)
            user = QStringLiteral("user-2");
        else
            manager->resetRunState();
        ASSERT_EQ(statusRequests.size(), 1);
        // With the same user and session this empty answer would set kStatusFailureMessage. Here
        // the answer comes too late to concern the current user or run, so the completion is all
        // that is left to do.
        statusRequests[0].second(std::nullopt);
        settle();
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(manager->linkWalletFailureMessage);
    }
}

// With no child running the disconnect is sent at once. With children it must wait until they are
// gone, and the request then goes out as a revoke, so that a child cannot go on using the wallet
// meanwhile.
TEST_F(FeatureMigrationManagerTest, LinkDisconnectStopsLinkChildrenBeforeRevoking)
{
    // No running Link child: the disconnect runs at once.
    std::optional<bool> failedFlag;
    manager->runLinkWalletDisconnect("user-1", nullptr, "user-1",
                                     [&failedFlag](auto, bool failed) { failedFlag = failed; });
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(disconnects[0].first, "user-1");
    disconnects[0].second(std::nullopt, false);
    EXPECT_EQ(failedFlag, false);
    EXPECT_TRUE(revokes.isEmpty());

    // Running children: terminated (one ignores it and is killed after the wait), then the revoke; a
    // failed revoke cleans the cards of the clean-up user.
    stopWait = 0.3;
    // The shorter wait takes effect here. The child that ignores termination would otherwise hold
    // the test for the default 3 seconds before being killed.
    make();
    auto obedient = testing::startReadyChild(false);
    auto stubborn = testing::startReadyChild(true);
    // The connecting child and the spending child sit in separate fields, and both have to be
    // stopped.
    manager->linkWalletProcess = obedient->process;
    manager->linkSpendProcess = stubborn->process;
    failedFlag.reset();
    manager->runLinkWalletDisconnect("user-1", nullptr, "user-9",
                                     [&failedFlag](auto, bool failed) { failedFlag = failed; });
    // The one disconnect is from the first half of the test, as the list was not cleared.
    EXPECT_TRUE(disconnects.size() == 1 && revokes.isEmpty()) << "nothing runs before the children are gone";
    // The children are real processes, so this waits in real time; advancing the fake clock would
    // not make them exit.
    ASSERT_TRUE(waitUntil([this] { return !revokes.isEmpty(); }));
    EXPECT_FALSE(obedient->process->isRunning());
    EXPECT_FALSE(stubborn->process->isRunning());
    // The revoke names the wallet's user, user-1, while the cards cleaned after its failure belong
    // to the separate clean-up user, user-9.
    EXPECT_EQ(revokes[0].first, "user-1");
    revokes[0].second(std::nullopt, true);
    EXPECT_EQ(failedFlag, true);
    EXPECT_EQ(cleanedCards, QStringList{"user-9@" + kHome + "/.orvane"});
    EXPECT_EQ(manager->linkSpendProcess, stubborn->process) << "the sign-out clears the fields";
}

} // namespace
} // namespace orvane
