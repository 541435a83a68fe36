/*
 * Runs FeatureMigrationManager against a scripted agent process and checks what it reports, logs
 * and cleans up. A test sets the fixture's fields, writes a scenario file whose path travels in
 * the child's environment, builds the manager with make() and starts a feature with run(). The
 * child's output and exit come back through the manager's callbacks, which fill marks, statuses,
 * linkLines and completions; tests poll these with waitUntil. Settings that make() copies must be
 * set before it, while the scenario may change up to the launch.
 */
#include "agent/ChildOutputCapture.h"
#include "agent/FeatureMigrationManager.h"
#include "platform/ChildProcess.h"

#include "BuildPaths.h"
#include "CapturingLog.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <mutex>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Manager = FeatureMigrationManager;
using Summary = QMap<QString, QString>;

const QString kKey = QStringLiteral("contacts_sync_v1");
const QString kCategory = QStringLiteral("com.orvane.FeatureMigration");
// The error expected in a report when the child ended without leaving a usable result line.
const QString kNoResult = QStringLiteral("Update the app and retry this import.");

QString bundledAgent()
{
    return buildBundleDir() + QStringLiteral("/Contents/Resources/agent/orvane-agent");
}

// A file that cannot be opened reads as empty, so a test can poll a log before the child's output
// has created it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only works while the process exists; callers keep the child hanging while they read its entries.
QByteArray readProcFile(qint32 pid, const char* name)
{
    return readFile(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
}

// The status goes in last and so replaces any "status" already in extra.
QJsonObject result(const QString& status, const QJsonObject& extra = {})
{
    QJsonObject line = extra;
    line.insert(QStringLiteral("status"), status);
    return line;
}

// A string is printed as it stands and an object as compact JSON on one line; the byte count in
// the tail test relies on this.
QJsonObject lineStep(const QJsonValue& line)
{
    return {{"line", line}};
}

// One call of markFeatureComplete. The callback in make() fills it with a braced list, so the
// order of these fields must match the order there.
struct Mark {
    QString key;
    bool success = false;
    std::optional<QString> status;
    std::optional<QString> lease;
    Summary summary;
    std::optional<QString> error;
};

// A manager whose local runs launch the stand-in agent, with the cloud reports recorded.
class LocalFeatureRunTest : public ::testing::Test {
protected:
    TempHome home;
    CapturingLog log{QStringList{kCategory}};
    QStringList candidates{bundledAgent()};
    QProcessEnvironment baseEnvironment = QProcessEnvironment::systemEnvironment();
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // function.
    EnvironmentVariables agentEnvironment = orvane::agentEnvironment(std::nullopt);
    std::optional<QString> version = QStringLiteral("1.2.3");
    double stopWait = 3.0;
    QList<Mark> marks;
    QList<std::optional<QString>> statuses;
    // Counted apart from marks because a run can end without a report, as it does after
    // terminateFeatureProcesses.
    int completions = 0;
    // Guards linkLines alone. The line callback takes it when appending and tests take it when
    // reading, even inside a polling condition.
    std::mutex linesLock;
    QStringList linkLines;
    // Declared last so that it is destroyed first: its callbacks capture this fixture and use the
    // members above.
    std::unique_ptr<Manager> manager;

    // Gives each test a valid scenario file and its environment entry before anything can be
    // launched.
    void SetUp() override { useScenario({}); }

    void TearDown() override
    {
        // A test that never calls make(), such as the line capture one, has no manager to stop.
        if (!manager)
            return;
        // Takes over the children still running so that none outlives its test. Each has 5 seconds
        // to react to the terminate request, then gets SIGKILL, which a process cannot ignore, and
        // is waited for once more.
        for (const auto& child : manager->terminateFeatureProcesses()) {
            if (!child->waitForExit(5s))
                child->sendSignal(SIGKILL);
            child->waitForExit(5s);
        }
    }

    QString logFolder() const { return home.filePath(QStringLiteral("logs")); }
    QString logPath(const QString& name) const { return QDir(logFolder()).filePath(name); }

    // The script is nested under commands and run-feature, and an earlier scenario is overwritten
    // at the same path. The file is closed when the function returns, so a child launched
    // afterwards reads it whole.
    void useScenario(const QJsonObject& runFeature)
    {
        const QString path = home.filePath(QStringLiteral("scenario.json"));
        QFile file(path);
        // A failed ASSERT leaves only this helper; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"commands", QJsonObject{{"run-feature", runFeature}}}}).toJson());
        baseEnvironment.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"), path);
    }

    Manager& make()
    {
        Manager::Dependencies d;
        d.client.isAuthenticated = [] { return true; };
        d.client.setFeatureMigrationStatus = [this](const std::optional<QString>& s) { statuses.append(s); };
        d.client.markFeatureComplete = [this](const QString& key, bool success, const std::optional<QString>& status,
                                              const std::optional<QString>& lease, const Summary& summary,
                                              const std::optional<QString>& error, std::function<void(bool)> done) {
            marks.append({key, success, status, lease, summary, error});
            // Answers at once and with true, so no report in these tests is left waiting or
            // refused.
            done(true);
        };
        d.client.signedInUserID = [] { return std::optional<QString>(QStringLiteral("user-1")); };
        d.client.defaults = [this] { return home.defaults(); };
        d.agentExecutableCandidates = [this] { return candidates; };
        // Candidates and base environment are fetched through callbacks, so changes after make()
        // still reach the next launch. The four settings below are copied now: a new version or
        // stopWait needs a new manager.
        d.processEnvironment = [this] { return baseEnvironment; };
        d.agentEnvironment = agentEnvironment;
        d.appShortVersion = version;
        d.logDirectory = logFolder();
        d.stopWaitSeconds = stopWait;
        d.linkWalletOutputLine = [this](QPointer<Manager>, const QString& line, qint64) {
            std::lock_guard lock(linesLock);
            linkLines.append(line);
        };
        manager = std::make_unique<Manager>(std::move(d));
        return *manager;
    }

    void run(const QString& key = kKey)
    {
        PendingFeature feature;
        feature.feature_key = key;
        feature.requires_local_access = true;
        // Passes the manager's current generation, so the run belongs to the present session until
        // something raises that number. The lease text is what the reports are later expected to
        // carry back.
        manager->runLocalFeature(feature, QStringLiteral("lease-1"), manager->sessionGeneration,
                                 [this] { ++completions; });
    }

    // Runs the scripted stand-in to its end; the one report.
    std::optional<Mark> runToReport(const QJsonObject& script, const QString& key = kKey)
    {
        useScenario(script);
        // A new manager for each script keeps state from an earlier case out of this one.
        make();
        // marks and completions grow over the whole test, so the wait is relative. For a third
        // script before is 2, and it needs a third mark and exactly 3 completions; this holds only
        // if each earlier run gave one of both.
        const qsizetype before = marks.size();
        run(key);
        if (!waitUntil([&] { return marks.size() > before && completions == int(before + 1); }, 20s))
            return std::nullopt;
        return marks.last();
    }

    // Starts a hanging stand-in that prints `marker` and returns it once the marker is in its log.
    std::shared_ptr<ChildProcess> startHanging(const QString& marker, bool ignoreTerm = false)
    {
        useScenario({{"steps", QJsonArray{lineStep(marker)}}, {"hang", true}, {"ignore_sigterm", ignoreTerm}});
        // An existing manager is kept with the settings it was built with; a caller that changed
        // one has to reset it first.
        if (!manager)
            make();
        run();
        // The child is registered by the time run() returns, so no wait is needed; any other count
        // means the launch went wrong.
        if (manager->featureProcesses.size() != 1)
            return nullptr;
        auto child = manager->featureProcesses.front();
        // Seeing the marker proves that the child is executing its script. A signal sent earlier
        // could reach it before it had printed anything.
        const bool printed = waitUntil(
            [&] { return readFile(logPath(ChildOutputCapture::stdoutLogName(kKey))).contains(marker.toUtf8()); }, 20s);
        return printed ? child : nullptr;
    }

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

TEST_F(LocalFeatureRunTest, LaunchesRunFeatureWithItsArgumentsFolderEnvironmentAndRotatedLogs)
{
    baseEnvironment.insert(QStringLiteral("ORVANE_PORT"), QStringLiteral("9999"));
    baseEnvironment.insert(QStringLiteral("ORVANE_TEST_KEPT"), QStringLiteral("kept"));
    const QString overriddenName = QStringLiteral("ORVANE_AGENT_HEARTBEAT_FILE");
    // Searches the pairs by name. The test needs a variable the agent environment really sets,
    // otherwise it could not show which side wins.
    const auto overridden = std::ranges::find(agentEnvironment, overriddenName, &std::pair<QString, QString>::first);
    ASSERT_NE(overridden, agentEnvironment.end());
    const QString overriddenValue = overridden->second;
    // The same name now has two values. The child must see the agent environment's one, while
    // ORVANE_PORT and ORVANE_TEST_KEPT pass through from the base.
    baseEnvironment.insert(overriddenName, QStringLiteral("inherited"));

    struct Launch {
        std::optional<QString> version;
        QByteArray expectedVersion;
        QString marker;
    };
    const Launch launches[] = {{QStringLiteral("1.2.3"), "1.2.3", QStringLiteral("first run")},
                               {std::nullopt, "unknown", QStringLiteral("second run")}};
    for (const Launch& launch : launches) {
        SCOPED_TRACE(launch.marker.toStdString());
        version = launch.version;
        // Without this startHanging would reuse the manager built for the first launch, and the
        // second child would still be told version 1.2.3 instead of "unknown".
        manager.reset();
        auto child = startHanging(launch.marker);
        ASSERT_TRUE(child);
        const qint32 pid = child->pid();
        // Linux ends each argument with a null byte, the last one included, hence the trailing
        // '\0'. The comparison is exact, so an added or reordered argument fails.
        EXPECT_EQ(readProcFile(pid, "cmdline"), QFile::encodeName(bundledAgent()) + '\0' + "run-feature" + '\0'
                                                    + kKey.toUtf8() + '\0' + "--contract=2" + '\0');
        // The cwd entry is a symbolic link to the process's working folder, which must be the one
        // that holds the agent.
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(),
                  QFileInfo(bundledAgent()).absolutePath());
        const QList<QByteArray> environment = readProcFile(pid, "environ").split('\0');
        EXPECT_TRUE(environment.contains("ORVANE_APP_VERSION=" + launch.expectedVersion));
        EXPECT_TRUE(environment.contains("ORVANE_PORT=9999"));
        EXPECT_TRUE(environment.contains("ORVANE_TEST_KEPT=kept"));
        EXPECT_TRUE(environment.contains(overriddenName.toUtf8() + '=' + overriddenValue.toUtf8()));
        EXPECT_EQ(manager->linkWalletProcess, nullptr);

        // The live logs hold this run only; the first run's output is now the ".1" files.
        EXPECT_EQ(readFile(logPath(kKey + QStringLiteral(".stdout.log"))), launch.marker.toUtf8() + '\n');
        EXPECT_TRUE(QFileInfo::exists(logPath(kKey + QStringLiteral(".stderr.log"))));
        // Rotation has nothing to move on the first launch, so a ".1" file may exist only after
        // the second.
        if (launch.version) {
            EXPECT_FALSE(QFileInfo::exists(logPath(kKey + QStringLiteral(".stdout.log.1"))));
        } else {
            EXPECT_EQ(readFile(logPath(kKey + QStringLiteral(".stdout.log.1"))), "first run\n");
            EXPECT_TRUE(QFileInfo::exists(logPath(kKey + QStringLiteral(".stderr.log.1"))));
        }

        // Ended by SIGTERM from outside: a run without a result, its signal as the exit code.
        child->terminate();
        ASSERT_TRUE(waitUntil([&] { return marks.size() == (launch.version ? 1 : 2); }, 20s));
        EXPECT_EQ(marks.last().status, QStringLiteral("failed"));
        EXPECT_EQ(marks.last().error, kNoResult);
        // SIGTERM is signal 15. With no result line there are no other entries in the summary.
        EXPECT_EQ(marks.last().summary, (Summary{{"exit_code", "15"}}));
        EXPECT_EQ(marks.last().lease, QStringLiteral("lease-1"));
        EXPECT_TRUE(manager->featureProcesses.empty());
    }
    std::lock_guard lock(linesLock);
    // An ordinary feature's output goes to its logs but not to the wallet line callback.
    EXPECT_TRUE(linkLines.isEmpty());
}

TEST_F(LocalFeatureRunTest, ExitStatusAndResultLineMakeTheReport)
{
    // Its rows value is a string on purpose: the last case shows that a summary holding the number
    // 12 disqualifies the line, and the search falls back to this one.
    const QJsonObject completed = result("completed", {{"summary", QJsonObject{{"rows", "12"}}}});
    // Success takes both a completed status and exit code 0: completed with exit 3 becomes
    // "failed" but keeps its rows. The child's own error text is not forwarded; "private detail"
    // gives way to the blocked reason and the traceback to local_feature_failed.
    const struct {
        const char* name;
        QJsonArray steps;
        int exitCode;
        // When set, the child dies by this signal and the summary carries the signal number in
        // place of exitCode.
        std::optional<int> signal;
        QString status;
        Summary summary;
        std::optional<QString> error;
    } cases[] = {
        {"completed, exit 0, trailing lines skipped",
         {lineStep(completed), lineStep("done."), lineStep("{not json")},
         0,
         {},
         "completed",
         {{"rows", "12"}, {"exit_code", "0"}},
         {}},
        {"completed but exit 3",
         {lineStep(completed)},
         3,
         {},
         "failed",
         {{"rows", "12"}, {"exit_code", "3"}},
         "local_feature_failed"},
        {"blocked, exit 1",
         {lineStep(result("blocked", {{"blocked_reason", "full_disk_access_missing"}, {"error", "private detail"}}))},
         1,
         {},
         "blocked",
         {{"exit_code", "1"}, {"blocked_reason", "full_disk_access_missing"}},
         "full_disk_access_missing"},
        {"another status, its error dropped",
         {lineStep(result("crashed", {{"error", "Traceback: secret"}}))},
         0,
         {},
         "failed",
         {{"exit_code", "0"}},
         "local_feature_failed"},
        {"no output, exit 0", {}, 0, {}, "failed", {{"exit_code", "0"}}, kNoResult},
        {"SIGTERM death", {}, 0, SIGTERM, "failed", {{"exit_code", "15"}}, kNoResult},
        {"output tails and child's exit_code replaced",
         {lineStep(
             result("completed",
                    {{"summary",
                      QJsonObject{{"raw_output", "x"}, {"stderr_tail", "y"}, {"rows", "3"}, {"exit_code", "99"}}}}))},
         0,
         {},
         "completed",
         {{"rows", "3"}, {"exit_code", "0"}},
         {}},
        {"a summary with a number is no result; the earlier line counts",
         {lineStep(completed), lineStep(result("failed", {{"summary", QJsonObject{{"rows", 12}}}}))},
         0,
         {},
         "completed",
         {{"rows", "12"}, {"exit_code", "0"}},
         {}},
    };
    for (const auto& c : cases) {
        QJsonObject script{{"steps", c.steps}, {"exit_code", c.exitCode}};
        if (c.signal)
            script.insert("signal", *c.signal);
        const auto mark = runToReport(script);
        // Ends the test on a timeout, since the checks below dereference the mark.
        ASSERT_TRUE(mark) << c.name;
        EXPECT_EQ(mark->key, kKey) << c.name;
        EXPECT_EQ(mark->status, c.status) << c.name;
        EXPECT_EQ(mark->success, c.status == QLatin1String("completed")) << c.name;
        EXPECT_EQ(mark->summary, c.summary) << c.name;
        EXPECT_EQ(mark->error, c.error) << c.name;
        EXPECT_EQ(mark->lease, QStringLiteral("lease-1")) << c.name;
    }
    // Catches a completion that was called a second time after its case had already passed.
    EXPECT_EQ(completions, int(std::size(cases)));
}

// Only the last 16 KiB are read; a cut inside a character there, or a line of bad bytes, costs only that line.
TEST_F(LocalFeatureRunTest, TheResultLineIsFoundInTheTailPastACutCharacterAndInvalidLines)
{
    const QByteArray invalid = "not utf-8: \xff\xfe \xc3\x28 end\n"; // what the stand-in prints for invalid_utf8
    // One more pad byte makes the result line one byte longer and flips the parity of what is left
    // for the accents, so one of the two tries gives an odd count.
    for (const bool oddPadding : {false, true}) {
        const QJsonObject line = result("completed", {{"summary", QJsonObject{{"pad", oddPadding ? "x" : ""}}}});
        // The added 1 is the line feed printed after the JSON.
        const qsizetype resultBytes = QJsonDocument(line).toJson(QJsonDocument::Compact).size() + 1;
        // The bytes of the "é" line inside the tail, its line feed left out: odd cuts inside a character.
        const qsizetype accentBytes = TailBuffer::kCapacity - resultBytes - 2 * invalid.size() - 1;
        if (accentBytes % 2 == 0)
            continue;
        // 20000 accents are 40000 bytes, far more than the tail holds, so the cut is sure to fall
        // in this line. Bad lines on both sides of the result show that the search gets past them.
        const QJsonArray steps{lineStep(QString(20000, QChar(0xE9))), QJsonObject{{"invalid_utf8", true}},
                               lineStep(line), QJsonObject{{"invalid_utf8", true}}};
        const auto mark = runToReport({{"steps", steps}});
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->status, QStringLiteral("completed"));
        // The pad value ties the report to the line printed in this try.
        EXPECT_EQ(mark->summary.value(QStringLiteral("pad")), oddPadding ? "x" : "");
        return;
    }
    FAIL() << "no padding cuts inside a character";
}

TEST_F(LocalFeatureRunTest, LineCaptureDeliversWholeValidLinesWithinItsCap)
{
    // One byte over the cap, so the same array serves both sides of the limit: whole it is
    // dropped, and its first kMaxPending bytes are kept.
    const QByteArray longLine(ChildLineCapture::kMaxPending + 1, 'x');
    // Decoding waits for the line feed: "caf\xc3" and "\xa9\n" arrive as two chunks, each invalid
    // alone, and still give "café". Text without a final line feed is not delivered.
    const struct {
        const char* name;
        QList<QByteArray> chunks;
        QStringList lines;
    } cases[] = {
        {"split across chunks", {"{\"ev", "ent\":1}\nsec", "ond\n"}, {"{\"event\":1}", "second"}},
        {"several in one chunk, empty kept", {"a\n\nb\n"}, {"a", "", "b"}},
        {"invalid UTF-8 dropped", {"ok\n", "bad \xff\n", "caf\xc3", "\xa9\n"}, {"ok", QStringLiteral("caf\u00e9")}},
        // The rest of the dropped line arrives as a line of its own, as any line does.
        {"over 16 KiB unfinished dropped", {longLine, "tail\n", "next\n"}, {"tail", "next"}},
        {"exactly 16 KiB unfinished kept",
         {longLine.first(ChildLineCapture::kMaxPending), "\n"},
         {QString::fromLatin1(longLine.first(ChildLineCapture::kMaxPending))}},
        {"last line without a line feed", {"one\ntwo"}, {"one"}},
    };
    for (const auto& c : cases) {
        QStringList lines;
        ChildLineCapture capture([&](const QString& line) { lines.append(line); });
        for (const QByteArray& chunk : c.chunks)
            capture.append(chunk);
        // Lines are handed over inside append(), so the list can be compared without waiting.
        EXPECT_EQ(lines, c.lines) << c.name;
    }

    ChildLineCapture unfinished([](const QString&) {});
    unfinished.append("one\ntwo");
    // "one" has been delivered and only the three bytes of "two" are held back.
    EXPECT_EQ(unfinished.pendingBytes(), 3);
    // Without a handler nothing is buffered, so the unfinished "two" leaves no pending bytes.
    ChildLineCapture silent;
    silent.append("one\ntwo");
    EXPECT_EQ(silent.pendingBytes(), 0);
}

TEST_F(LocalFeatureRunTest, TheLinkWalletChildHasALineHandlerAndIsRegistered)
{
    make();
    // Written after make(), which works because the manager asks for the environment at launch.
    // The child hangs so that its registration can be checked while it runs.
    useScenario({{"steps", QJsonArray{lineStep(QJsonObject{{"event", "link_wallet_verification"}}), lineStep("ready")}},
                 {"hang", true}});
    run(Manager::kLinkWalletConnectFeature);
    ASSERT_EQ(manager->featureProcesses.size(), 1u);
    EXPECT_EQ(manager->linkWalletProcess, manager->featureProcesses.front());
    // Output arrives some time after the launch, so the condition polls for both lines and takes
    // the lock anew on each try.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(linesLock);
            return linkLines.size() == 2;
        },
        20s));
    {
        std::lock_guard lock(linesLock);
        // Order is kept, and "ready" shows that the callback gets lines that are not JSON too.
        EXPECT_EQ(linkLines, (QStringList{R"({"event":"link_wallet_verification"})", "ready"}));
    }
    // The test's callback only records lines and sets no prompt, so one is put in by hand to show
    // that the end of the run clears it.
    manager->linkWalletPrompt = LinkVerificationPrompt{};
    manager->featureProcesses.front()->terminate();
    ASSERT_TRUE(waitUntil([&] { return marks.size() == 1; }, 20s));
    EXPECT_EQ(manager->linkWalletProcess, nullptr);
    EXPECT_FALSE(manager->linkWalletPrompt.has_value());
}

TEST_F(LocalFeatureRunTest, AMissingOrUnlaunchableAgentIsReportedAtOnce)
{
    const QString unlaunchable = home.filePath(QStringLiteral("bin/orvane-agent"));
    QDir().mkpath(QFileInfo(unlaunchable).path());
    QFile file(unlaunchable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Plain text with execute permission: the file passes as a candidate, but the system cannot
    // start it as a program.
    file.write("not a program\n");
    file.close();
    // Gets no execute permission, so it must be passed over like a missing file.
    const QString notExecutable = home.filePath(QStringLiteral("bin/plain"));
    QFile plain(notExecutable);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // The last case lists the plain file first: the search has to skip it and reach the second
    // path, where starting the process then fails.
    const struct {
        const char* name;
        QStringList candidates;
        QString errorPrefix;
    } cases[] = {
        {"no candidate", {}, "bundled_agent_not_found"},
        {"none executable", {home.filePath(QStringLiteral("missing")), notExecutable}, "bundled_agent_not_found"},
        {"launch fails", {notExecutable, unlaunchable}, "launch_failed: spawn: "},
    };
    for (const auto& c : cases) {
        candidates = c.candidates;
        make();
        const qsizetype before = marks.size();
        run();
        // A failed start must leave no entry behind, and this holds as soon as run() returns.
        EXPECT_TRUE(manager->featureProcesses.empty()) << c.name;
        ASSERT_TRUE(waitUntil([&] { return marks.size() == before + 1; })) << c.name;
        EXPECT_EQ(marks.last().status, QStringLiteral("failed")) << c.name;
        EXPECT_TRUE(marks.last().error && marks.last().error->startsWith(c.errorPrefix))
            << c.name << " " << marks.last().error.value_or("none").toStdString();
        // No child ran, so not even an exit_code is reported.
        EXPECT_TRUE(marks.last().summary.isEmpty()) << c.name;
        EXPECT_EQ(marks.last().lease, QStringLiteral("lease-1")) << c.name;
    }
}

TEST_F(LocalFeatureRunTest, TerminatingStopsTheChildrenAndTheirLaterExitReportsNothingButEndsTheRunOnce)
{
    auto child = startHanging(QStringLiteral("ready"));
    ASSERT_TRUE(child);
    const qint64 generation = manager->sessionGeneration;
    const qint32 pid = child->pid();
    // Watches the child without owning it, to tell when the last owner has let go.
    std::weak_ptr<ChildProcess> watched = child;

    auto stopped = manager->terminateFeatureProcesses();
    // The manager hands its children to the caller and forgets them, so waiting for them is now
    // the caller's task.
    EXPECT_EQ(stopped, std::vector<std::shared_ptr<ChildProcess>>{child});
    // The run was started under the old number, so its late exit no longer belongs to the current
    // session.
    EXPECT_EQ(manager->sessionGeneration, generation + 1);
    EXPECT_TRUE(manager->featureProcesses.empty());
    EXPECT_EQ(statuses, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(featureLines(), QStringList{QStringLiteral("Terminating run-feature child pid=%1").arg(pid)});

    ASSERT_TRUE(child->waitForExit(20s));
    EXPECT_EQ(child->terminationStatus(), SIGTERM);
    // Once the exit has been handled nothing holds the child any more.
    child.reset();
    stopped.clear();
    // Waiting for this puts the checks below after the exit has been handled. Looking at marks
    // sooner could pass merely because a report had not arrived yet.
    ASSERT_TRUE(waitUntil([&] { return watched.expired(); }, 20s));
    EXPECT_TRUE(marks.isEmpty());
    EXPECT_EQ(completions, 1) << "whoever waits for the run hears its end";
}

TEST_F(LocalFeatureRunTest, SignOutKillsAChildThatIgnoresTerminateThenCompletesOnTheGuiThread)
{
    // Has to come before startHanging, where make() copies it; it keeps the wait before the kill
    // short.
    stopWait = 0.3;
    auto child = startHanging(QStringLiteral("ready"), true);
    ASSERT_TRUE(child);
    QThread* completedOn = nullptr;
    // The callback writes to a local variable by reference, so the test must not leave before it
    // has run; the wait below sees to that.
    manager->stopChildrenForSignOut([&] { completedOn = QThread::currentThread(); });
    EXPECT_TRUE(manager->featureProcesses.empty());
    EXPECT_EQ(statuses, (QList<std::optional<QString>>{std::nullopt}));
    ASSERT_TRUE(waitUntil([&] { return completedOn != nullptr; }, 20s));
    EXPECT_EQ(completedOn, QCoreApplication::instance()->thread());
    // SIGKILL as the status shows that the terminate request was ignored and the manager went on
    // to the stronger signal.
    EXPECT_EQ(child->terminationStatus(), SIGKILL);
    EXPECT_EQ(child->terminationReason(), TerminationReason::uncaughtSignal);
    // A feature run's kill is not an account wipe's: nothing is logged.
    EXPECT_TRUE(log.systemLines().isEmpty());
    // Unlike terminateFeatureProcesses, this path writes no "Terminating" line for the child.
    EXPECT_TRUE(featureLines().isEmpty());

    // With nothing running the completion comes at once, still on the GUI thread.
    completedOn = nullptr;
    manager->stopChildrenForSignOut([&] { completedOn = QThread::currentThread(); });
    ASSERT_TRUE(waitUntil([&] { return completedOn != nullptr; }));
    EXPECT_EQ(completedOn, QCoreApplication::instance()->thread());
    // Covers both calls: neither the killed run nor the empty stop produced a report.
    EXPECT_TRUE(marks.isEmpty());
}

} // namespace
} // namespace orvane
