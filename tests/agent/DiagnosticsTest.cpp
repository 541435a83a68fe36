/*
 * Checks a plain-text diagnostics report built from version, engine, permission and health probes
 * plus heartbeat, version and log files. The test class writes fixture files under a temporary
 * home, builds a set of sources whose probes answer at once, and waits for the report to arrive
 * through its callback. Two tests compare the whole text with stored files, and others cover
 * missing inputs, fallbacks, replies from other threads and the pasteboard. The table tests after
 * them call the redaction and crash-log functions directly, without the test class.
 */
#include "agent/Diagnostics.h"

#include "BuildPaths.h"
#include "FakeClock.h"
#include "FakePasteboard.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <atomic>
#include <thread>

using namespace orvane;

namespace {

// Set during static initialisation, normally before main(), so buildSourceDir() has to work
// without a QCoreApplication.
const QString kFixtures = buildSourceDir() + QStringLiteral("/tests/agent/fixtures/diagnostics");

// Uses EXPECT because ASSERT needs a function that returns void. A fixture that cannot be opened
// is recorded as a failure by name, and the test goes on with empty bytes.
QByteArray fixture(const QString& name)
{
    QFile file(kFixtures + QLatin1Char('/') + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Creates the parent folder first, since a test may write into a folder that does not exist yet.
// Truncate matters because tests rewrite the same path, sometimes with shorter content. A failed
// ASSERT leaves only this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class DiagnosticsTest : public ::testing::Test {
protected:
    // Must stay declared before logs and config, whose initialisers call it; members are
    // initialised in the order of declaration.
    TempHome home;
    QString logs = home.filePath(QStringLiteral("logs"));
    QString config = home.configDirectory();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    int permissionRefreshes = 0;

    // Called by the tests that need log, heartbeat and version files. A test that leaves it out
    // gets the texts for missing inputs.
    void installFixtures()
    {
        writeFile(logs + QStringLiteral("/agent.log"), fixture(QStringLiteral("agent.log")));
        writeFile(logs + QStringLiteral("/agent.crash.log"), fixture(QStringLiteral("agent.crash.log")));
        writeFile(config + QStringLiteral("/agent_heartbeat.json"), fixture(QStringLiteral("agent_heartbeat.json")));
        writeFile(config + QStringLiteral("/daemon_version.txt"), fixture(QStringLiteral("daemon_version.txt")));
    }

    // Builds one of two sets of inputs. With reachable set, version, health and permissions all
    // have answers; without it both fetches reply with nothing, permissions stay unset and the
    // engine reports a crash. The error text of that second set holds an e-mail address, so the
    // redaction has something to remove there. The permission callback captures this, so the
    // sources must not be used after the test object is gone.
    DiagnosticsSources sources(bool reachable)
    {
        DiagnosticsSources s;
        s.appShortVersion = QStringLiteral("1.8.0");
        s.appBuildNumber = QStringLiteral("412");
        s.clientID = QStringLiteral("studio-x86_64");
        s.systemName = QStringLiteral("linux");
        s.systemVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64");
        s.logsDirectory = logs;
        s.configDirectory = config;
        s.clock = clock;
        s.engineFacts = [reachable] {
            return reachable
                       ? DiagnosticsEngineFacts{true, DiagnosticsAgentState::running, std::nullopt}
                       : DiagnosticsEngineFacts{false, DiagnosticsAgentState::crashed,
                                                QStringLiteral("Server error (500): no account for ada@example.com")};
        };
        if (reachable) {
            // Replies before the fetch function itself has returned, so the report builder has to
            // cope with an answer that arrives during its own call.
            s.fetchVersion = [](DiagnosticsSources::VersionReply reply) {
                reply(DiagnosticsServerVersion{QStringLiteral("2.3.1"),
                                               QStringLiteral("3f2c9a1b7e4dc0ffee3f2c9a1b7e4dc0ffee3f2c")});
            };
            s.fetchOAuthHealth = [](DiagnosticsSources::OAuthHealthReply reply) {
                const auto health = json::decodeBytes<OAuthHealth>(fixture(QStringLiteral("oauth_health.json")));
                // A fixture that fails to decode becomes an empty reply, which the report shows as
                // "unavailable", and the comparison with the stored text would then fail.
                reply(health ? std::optional<OAuthHealth>(*health) : std::nullopt);
            };
            // The first function counts refreshes; the other two answer the permission questions
            // with different values, so that swapping them would change the stored report.
            s.permissions = DiagnosticsPermissions{[this] { ++permissionRefreshes; }, [] { return true; },
                                                   [] { return false; }};
        } else {
            s.fetchVersion = [](DiagnosticsSources::VersionReply reply) { reply(std::nullopt); };
            s.fetchOAuthHealth = [](DiagnosticsSources::OAuthHealthReply reply) { reply(std::nullopt); };
        }
        return s;
    }

    // Turns the callback into a return value by waiting until the text has arrived. When the wait
    // runs out, the failure is recorded and an empty string comes back, so the caller's own checks
    // fail as well.
    QString report(DiagnosticsSources s)
    {
        std::optional<QString> result;
        buildDiagnosticsReport(std::move(s), [&](const QString& text) { result = text; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(QString());
    }
};

} // namespace

TEST_F(DiagnosticsTest, GoldenReportWithTheServerReachable)
{
    installFixtures();
    const QString text = report(sources(true));
    EXPECT_EQ(text, QString::fromUtf8(fixture(QStringLiteral("expected_reachable.txt"))));
    // Two permission values are read, but one report refreshes them a single time.
    EXPECT_EQ(permissionRefreshes, 1);
}

TEST_F(DiagnosticsTest, GoldenReportWithTheServerUnreachable)
{
    installFixtures();
    const QString text = report(sources(false));
    EXPECT_EQ(text, QString::fromUtf8(fixture(QStringLiteral("expected_unreachable.txt"))));
}

TEST_F(DiagnosticsTest, NoSecretOfTheFixturesReachesTheReport)
{
    installFixtures();
    // Both variants are searched, because the last error with its address exists only in the
    // unreachable one. Unlike the stored reports, which could be regenerated with a leak inside,
    // this list names the forbidden texts outright.
    const QString text = report(sources(true)) + report(sources(false));
    for (const char* secret : {"eyWuuKaoJkTMEjF1JxO8", "sk_live_ABCDEF123456", "at-SECRET-1", "hunter2", "lovelace",
                               "ada@example.com", "555-0132", "see you at 5", "pa ss", "tk-SECRET-2", "rt-SECRET-3",
                               "hi ada", "ak-SECRET-4", "1767225600", "1767225609", "1200"}) {
        EXPECT_FALSE(text.contains(QString::fromLatin1(secret))) << secret;
    }
}

TEST_F(DiagnosticsTest, MissingInputsHaveTheirFixedTexts)
{
    // No fixture files are installed here, so the logs and the heartbeat are missing too. The two
    // functions set to null must be tested before use, since calling an empty std::function
    // throws.
    DiagnosticsSources s = sources(false);
    s.fetchVersion = nullptr;
    s.engineFacts = nullptr;
    const QString text = report(s);
    // Where a piece includes a heading and line feeds, it ties the fallback text to its own
    // section; "unavailable" alone could come from either of two sections.
    for (const char* line :
         {"agent: unknown", "server: unreachable", "[permissions]\nunavailable\n", "last_error: none",
          "[oauth_health]\nunavailable\n", "[agent_heartbeat]\n(no heartbeat)\n",
          "[agent.log tail 200]\n(no agent.log)\n", "[agent.crash.log frames, last 50]\n(no agent.crash.log)"}) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line;
    }
    // The crash frames are the last section, and the report ends without a closing line feed.
    EXPECT_TRUE(text.endsWith(QStringLiteral("(no agent.crash.log)")));
}

TEST_F(DiagnosticsTest, ServerLineAndAgentVersionFallbacks)
{
    DiagnosticsSources s = sources(true);
    s.fetchVersion = [](DiagnosticsSources::VersionReply reply) {
        reply(DiagnosticsServerVersion{QStringLiteral("2.3.1"), std::nullopt});
    };
    // The line feeds on both sides prove that nothing follows the version when the server gives no
    // second value.
    EXPECT_TRUE(report(s).contains(QStringLiteral("\nserver: 2.3.1\n")));

    const QString heartbeat = config + QStringLiteral("/agent_heartbeat.json");
    const QString versionFile = config + QStringLiteral("/daemon_version.txt");
    // A non-empty text version in a heartbeat object wins, then the trimmed version file, then
    // nothing. An empty heartbeat version with the file content " \n1.4.1\r\n" gives "1.4.1", and
    // a version stored as the number 14 counts as none.
    struct Case {
        const char* name;
        std::optional<QByteArray> heartbeat;
        std::optional<QByteArray> versionFile;
        std::optional<QString> expected;
    } cases[] = {
        {"heartbeat version", QByteArray(R"({"agent_version":"1.4.2"})"), QByteArray("1.4.1"), QStringLiteral("1.4.2")},
        {"empty heartbeat version", QByteArray(R"({"agent_version":""})"), QByteArray(" \n1.4.1\r\n"),
         QStringLiteral("1.4.1")},
        {"heartbeat is an array", QByteArray(R"([{"agent_version":"1.4.2"}])"), QByteArray("1.4.1"),
         QStringLiteral("1.4.1")},
        {"version as a number", QByteArray(R"({"agent_version":14})"), std::nullopt, std::nullopt},
        {"blank version file", std::nullopt, QByteArray(" \n\t"), std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both files go first, otherwise a row without one would read what the row before it left
        // behind.
        QFile::remove(heartbeat);
        QFile::remove(versionFile);
        if (c.heartbeat)
            writeFile(heartbeat, *c.heartbeat);
        if (c.versionFile)
            writeFile(versionFile, *c.versionFile);
        EXPECT_EQ(currentAgentVersion(config), c.expected) << c.name;
    }
    // Valid JSON that is not an object gets the same text as a missing heartbeat.
    writeFile(heartbeat, "[1]");
    EXPECT_TRUE(report(sources(true)).contains(QStringLiteral("[agent_heartbeat]\n(no heartbeat)\n")));
}

TEST_F(DiagnosticsTest, ProbesAnsweringOnOtherThreadsCompleteOnceOnTheMainThread)
{
    DiagnosticsSources s = sources(true);
    // Kept so that the threads can be joined; destroying a std::thread that is still joinable ends
    // the program.
    std::vector<std::thread> threads;
    s.fetchVersion = [&threads](DiagnosticsSources::VersionReply reply) {
        // The reply is captured by copy because the thread can outlive the fetch call that
        // received it.
        threads.emplace_back([reply] { reply(DiagnosticsServerVersion{QStringLiteral("9.9.9"), std::nullopt}); });
    };
    s.fetchOAuthHealth = [&threads](DiagnosticsSources::OAuthHealthReply reply) {
        threads.emplace_back([reply] { reply(std::nullopt); });
    };
    // Atomic, so that a completion arriving on a worker thread by mistake would still be counted
    // without a data race on the counter.
    std::atomic<int> calls = 0;
    QString text;
    bool onMainThread = false;
    buildDiagnosticsReport(s, [&](const QString& report) {
        ++calls;
        text = report;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // After the joins both probes have answered, but the completion may still be waiting in the
    // main event loop, hence the wait that follows.
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(waitUntil([&] { return calls.load() > 0; }));
    // Gives a second completion, if one were queued, the chance to run before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(text.contains(QStringLiteral("\nserver: 9.9.9\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[oauth_health]\nunavailable\n")));
}

TEST_F(DiagnosticsTest, CopyPutsTheRedactedReportOnThePasteboard)
{
    installFixtures();
    // Has to be in place before the copy, because copyDiagnosticsReport() is not handed a
    // pasteboard.
    FakePasteboard::Installed pasteboard;
    bool copied = false;
    copyDiagnosticsReport(sources(true), [&] { copied = true; });
    // Once the completion has run, the text must already be on the pasteboard; nothing waits for
    // it afterwards.
    ASSERT_TRUE(waitUntil([&] { return copied; }));
    ASSERT_EQ(pasteboard.fake->texts().size(), 1);
    EXPECT_EQ(pasteboard.fake->texts().first(), QString::fromUtf8(fixture(QStringLiteral("expected_reachable.txt"))));
}

TEST(DiagnosticsRedaction, Rules)
{
    // Each row shows both what is replaced and where the replacement ends. An unquoted secret
    // stops before the next assignment, so "user=bob" survives, and a JSON value stops before its
    // comma or closing brace, which is why a brace remains after "raw". The rows that stay
    // unchanged guard against matching too much: ten digits alone are taken for a phone number,
    // but not eleven without a plus sign, nor ten that follow a letter or "1.".
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        // key=value secrets keep the key and what follows from the next assignment on
        {"refresh token=abc123 user=bob", "refresh token=[redacted] user=bob"},
        {"Password: hunter2", "Password=[redacted]"},
        {"api_key='abc def' mode=x", "api_key=[redacted] mode=x"},
        {"access_token = \"a b\" next", "access_token=[redacted] next"},
        {"my_token=abc", "my_token=abc"},
        // bearer tokens
        {"Authorization: Bearer abc.DEF-123_~+/=", "Authorization: Bearer [redacted]"},
        {"bearer xyz", "Bearer [redacted]"},
        // JSON-quoted secrets
        {R"({"access_token": "at-1", "refresh_token":"rt-2"})",
         R"({"access_token": "[redacted]", "refresh_token": "[redacted]"})"},
        {R"("password" : "hun\"ter2", "x": 1)", R"("password": "[redacted]", "x": 1)"},
        {R"("clientSecret": 12345)", R"("clientSecret": "[redacted]")"},
        {R"("token_status": "valid")", R"("token_status": "valid")"},
        // JSON keys with a sensitive word, case-sensitive
        {R"("messages_count": 12,)", R"("messages_count": "[redacted]",)"},
        {R"("Message": "hi")", R"("Message": "hi")"},
        {R"("raw": {"a": 1})", R"("raw": "[redacted]"})"},
        // key=value with a sensitive word
        {"subject=Hello there  next=1", "subject=[redacted]  next=1"},
        {"message_text=\"see you\" n=1", "message_text=[redacted] n=1"},
        {"Subject=kept", "Subject=kept"},
        // e-mail addresses
        {"contact ada.lovelace+x@mail.example.co.uk today", "contact [email] today"},
        // phone numbers
        {"call +1 415-555-0132 now", "call [phone] now"},
        {"(415) 555-0132", "[phone]"},
        {"415.555.0132", "[phone]"},
        {"ts 1767225600 done", "ts [phone] done"},
        {"+4915112345678", "[phone]"},
        {"id x1767225600", "id x1767225600"},
        {"v1.4155550132", "v1.4155550132"},
        {"41555501320", "41555501320"},
        {"sha 3f2c9a1b7e4d", "sha 3f2c9a1b7e4d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Diagnostics::redactDiagnostics(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
}

TEST(DiagnosticsCrashFrames, FrameLines)
{
    // A location line shrinks to file name, function and line number, so folders such as the
    // user's home never appear. An exception line keeps its class name and loses the message, and
    // thread headers are cut to a fixed start without the thread's own number. Source lines and
    // ordinary output give no frame, and neither does a path with a space in it.
    struct Case {
        const char* line;
        std::optional<QString> frame;
    } cases[] = {
        {R"(  File "/home/ada/agent/main.py", line 12, in run)", QStringLiteral("  main:run:12")},
        {R"(File "main.py", line 7 in <module>)", QStringLiteral("  main:<module>:7")},
        {R"(  File "lib/pkg.mod.py", line 3, in f  )", QStringLiteral("  pkg.mod:f:3")},
        {R"(  File "/x/my file.py", line 3, in f)", std::nullopt},
        {"ValueError: bad value", QStringLiteral("ValueError")},
        {"orvane.agent.LinkError", QStringLiteral("orvane.agent.LinkError")},
        {"KeyboardInterrupt", QStringLiteral("KeyboardInterrupt")},
        {"ValueErrors happen", std::nullopt},
        {"Traceback (most recent call last):", QStringLiteral("Traceback (most recent call last):")},
        {"Fatal Python error: Aborted", QStringLiteral("Fatal Python error")},
        {"Current thread 0x1 (most recent call first):", QStringLiteral("Current thread")},
        {"Thread 0x2 (most recent call first):", QStringLiteral("Thread 0x")},
        {"    tick()", std::nullopt},
        {"plain output", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Diagnostics::crashFrameLine(QString::fromUtf8(c.line)), c.frame) << c.line;
    }
}

TEST(DiagnosticsCrashFrames, WindowsOfTheTwoLogs)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("agent.log"));
    QByteArray lines;
    for (int i = 1; i <= 250; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    writeFile(log, lines);
    const QStringList tail = Diagnostics::agentLogTail(log).split(QLatin1Char('\n'));
    ASSERT_EQ(tail.size(), 200);
    EXPECT_EQ(tail.first(), QStringLiteral("line 52"));
    EXPECT_EQ(tail.at(198), QStringLiteral("line 250"));
    EXPECT_EQ(tail.last(), QString()) << "a file ending with a line feed gives an empty last line";

    // Three tracebacks of 30 frames: marker, 30 locations and the class name each; the last 50 stay.
    QByteArray crash = "ordinary output\n\n";
    // Each traceback leaves 32 lines after filtering, as the source lines are dropped.
    for (int t = 0; t < 3; ++t) {
        crash += "Traceback (most recent call last):\n";
        for (int f = 1; f <= 30; ++f)
            crash += "  File \"/a/m" + QByteArray::number(t) + ".py\", line " + QByteArray::number(f)
                     + ", in f\n    source()\n";
        crash += "RuntimeError: boom " + QByteArray::number(t) + "\n";
    }
    const QString crashLog = dir.filePath(QStringLiteral("agent.crash.log"));
    writeFile(crashLog, crash);
    const QStringList frames = Diagnostics::agentCrashFrames(crashLog).split(QLatin1Char('\n'));
    ASSERT_EQ(frames.size(), 50);
    // Of 96 kept lines the first 46 go: all 32 of the first traceback, then the marker and 13
    // locations of the second. The window therefore opens at location 14 of m1.
    EXPECT_EQ(frames.first(), QStringLiteral("  m1:f:14"));
    EXPECT_EQ(frames.at(16), QStringLiteral("  m1:f:30"));
    EXPECT_EQ(frames.at(17), QStringLiteral("RuntimeError"));
    EXPECT_EQ(frames.at(18), QStringLiteral("Traceback (most recent call last):"));
    EXPECT_EQ(frames.last(), QStringLiteral("RuntimeError"));

    writeFile(crashLog, "just output\nnothing else\n");
    // QString() equals any empty string, so this does not tell a null result from an empty one.
    EXPECT_EQ(Diagnostics::agentCrashFrames(crashLog), QString());
}

TEST(DiagnosticsCrashFrames, ABrokenCharacterDoesNotLoseTheLog)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("agent.log"));
    // The first byte can only continue a UTF-8 character, never begin one, as happens when a log
    // is cut in the middle of a character.
    writeFile(log, QByteArray("\xa9tail of a cut character\nnext line"));
    // Compares only the end, leaving open what the broken byte turns into.
    EXPECT_TRUE(Diagnostics::agentLogTail(log).endsWith(QStringLiteral("tail of a cut character\nnext line")));
}
