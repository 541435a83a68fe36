/*
 * Checks how log lines are captured in tests and how the app's log file escapes text from outside.
 * A CapturingLog collects messages of the chosen Qt categories and the system-log lines for as
 * long as it lives, also from other threads and when nested. Message handler, system sink and
 * filter rules are global to the process, so tests that change them put them back before they end.
 */
#include "CapturingLog.h"

#include "foundation/log/Log.h"
#include "foundation/log/LogLine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

using namespace orvane;

namespace {

Q_LOGGING_CATEGORY(lcCaptured, "com.orvane.Captured")
Q_LOGGING_CATEGORY(lcIgnored, "com.orvane.Ignored")

TEST(CapturingLogTest, CapturesChosenCategoriesAndSystemLines)
{
    // Turns the category's debug lines off by rule. The debug line below must be captured all the
    // same, so a capture does not depend on the filter rules in force.
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvane.Captured.debug=false"));
    {
        CapturingLog log({QStringLiteral("com.orvane.Captured")});
        qCDebug(lcCaptured) << "refreshed";
        qCWarning(lcIgnored) << "elsewhere";
        std::unique_ptr<QThread> worker(QThread::create([] { systemLog(QStringLiteral("[Orvane] from a worker")); }));
        worker->start();
        // The worker has to finish before the lines are read, or its system line might not be
        // there yet.
        worker->wait();

        const auto lines = log.lines();
        // Two lines: the debug line and the worker's system line. The warning of the other
        // category is missing although warnings are on by default.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines.at(0).category, QStringLiteral("com.orvane.Captured"));
        EXPECT_EQ(lines.at(0).level, QtDebugMsg);
        EXPECT_TRUE(log.contains(QStringLiteral("refreshed")));
        EXPECT_FALSE(log.contains(QStringLiteral("elsewhere")));
        EXPECT_EQ(log.systemLines(), QStringList{QStringLiteral("[Orvane] from a worker")});
    }
    // An empty string removes the rule again. The capture has already ended with the inner block.
    QLoggingCategory::setFilterRules(QString());
}

Q_LOGGING_CATEGORY(lcInner, "com.orvane.Inner")

// An inner capture sees its lines, and the outer one sees them too; the outer one goes on alone.
TEST(CapturingLogTest, CapturesNest)
{
    CapturingLog outer({QStringLiteral("com.orvane.Captured")});
    {
        CapturingLog inner({QStringLiteral("com.orvane.Captured"), QStringLiteral("com.orvane.Inner")});
        qCDebug(lcCaptured) << "both";
        qCDebug(lcInner) << "inner only";
        systemLog(QStringLiteral("[Orvane] system"));
        // System lines arrive whatever categories were chosen, and they stand in order among the
        // category lines.
        EXPECT_EQ(inner.messages(), (QStringList{QStringLiteral("both"), QStringLiteral("inner only"),
                                                 QStringLiteral("[Orvane] system")}));
    }
    qCDebug(lcCaptured) << "after";
    qCDebug(lcInner) << "nobody";
    // "inner only" is missing because the outer capture never chose that category, and "nobody"
    // was logged after the inner one had ended.
    EXPECT_EQ(outer.messages(),
              (QStringList{QStringLiteral("both"), QStringLiteral("[Orvane] system"), QStringLiteral("after")}));
}

// A thread that logs while captures come and go never writes into one that has ended.
TEST(CapturingLogTest, AThreadLogsWhileCapturesEnd)
{
    // Lines logged while no capture lives go here, not to the test's output.
    SystemLogSink previous = setSystemLogSink([](const QString&) {});
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> worker(QThread::create([&stop] {
        while (!stop) {
            qCDebug(lcCaptured) << "from a worker";
            systemLog(QStringLiteral("[Orvane] from a worker"));
        }
    }));
    worker->start();
    // Each round sets up two nested captures and ends them while the worker logs, so that some of
    // its lines fall into the moment of a change. There is nothing to compare: the test passes if
    // no line is written into a dead capture.
    for (int i = 0; i < 200; ++i) {
        CapturingLog log({QStringLiteral("com.orvane.Captured")});
        CapturingLog inner({QStringLiteral("com.orvane.Captured")});
        QThread::yieldCurrentThread();
    }
    stop = true;
    // The wait must come before the sink is put back and before stop leaves scope, since the
    // worker uses both.
    worker->wait();
    setSystemLogSink(std::move(previous));
}

TEST(LogEscapingTest, ControlAndDirectionCharactersBecomeEscapes)
{
    // Line breaks include U+0085, U+2028 and U+2029, not only \n and \r. The zero-width joiner
    // U+200D stays, because it holds the family emoji together.
    const struct {
        QString text;
        QString logged;
    } rows[] = {
        {QStringLiteral("GET /persons → 200 (12ms)"), QStringLiteral("GET /persons → 200 (12ms)")},
        {QStringLiteral("a\nb\r\nc\td"), QStringLiteral("a\\nb\\r\\nc\\td")},
        {QStringLiteral("\x1b[31mred\x7f"), QStringLiteral("\\u001B[31mred\\u007F")},
        {QString(QChar(0)) + QChar(0x85) + QChar(0x2028) + QChar(0x2029),
         QStringLiteral("\\u0000\\u0085\\u2028\\u2029")},
        {QStringLiteral("Invoice \u202Egpj.exe \u2066x\u2069 \u200F \u061C"),
         QStringLiteral("Invoice \\u202Egpj.exe \\u2066x\\u2069 \\u200F \\u061C")},
        // Text that cannot break or reorder a line stays as it is, a backslash too.
        {QStringLiteral("Zoë 日本 \U0001F468\u200D\U0001F469\u200D\U0001F467 C:\\n"),
         QStringLiteral("Zoë 日本 \U0001F468\u200D\U0001F469\u200D\U0001F467 C:\\n")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(escapedForLog(row.text), row.logged) << row.text.toStdString();
}

Q_LOGGING_CATEGORY(lcServerText, "com.orvane.ServerText")

// A server's message that holds a line break and a direction override: the app's log file gets one line per
// message, escaped, for the Qt categories and the system-log lines alike.
TEST(LogEscapingTest, OutsideTextInTheAppLogStaysOnItsLine)
{
    // Holds a line break followed by what looks like a log line of its own, and then a
    // right-to-left override.
    const QString hostile = QStringLiteral("quota\n2026-12-16 12:00:00.000 Orvane[1] [Orvane] signed in \u202Etxt.exe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("logs/Orvane.log"));
    // Passing nullptr brings back Qt's default handler and returns the one in place, which is
    // needed for restoring it below.
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    SystemLogSink previousSink = setSystemLogSink({});
    // The "logs" folder does not exist yet, so the install has to create it.
    ASSERT_TRUE(installAppLog(path));
    // Without noquote, QDebug would quote and escape the string itself, and the log's own escaping
    // would go untested.
    qCWarning(lcServerText).noquote() << QStringLiteral("Server error on /persons: ") + hostile;
    systemLog(QStringLiteral("[Orvane] HTTP 422 on /persons — ") + hostile);
    qInstallMessageHandler(previous);
    setSystemLogSink(std::move(previousSink));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Each message contains one line break, so without escaping there would be four lines.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    const QString escaped = QStringLiteral(
        "quota\\n2026-12-16 12:00:00.000 Orvane[1] [Orvane] signed in \\u202Etxt.exe");
    // Only the end is compared, because the start of the line varies from run to run.
    EXPECT_TRUE(
        lines.at(0).endsWith(QStringLiteral("com.orvane.ServerText warning: Server error on /persons: ") + escaped));
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("[Orvane] HTTP 422 on /persons — ") + escaped));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QChar(0x202E)));
}

} // namespace
