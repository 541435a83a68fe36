#include "BuildPaths.h"
#include "platform/core/Paths.h"

#include "AppBundleCopy.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Generous: a loaded two-core machine starts the application slowly.
constexpr auto kInstanceLimit = 60s;

// Two copies of the real application in one temporary home, with a private runtime folder for
// their channel. Signed out, with no reachable server.
class SingleInstanceLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_runtime.isValid());
        const QString unreachable = QStringLiteral("http://127.0.0.1:9");
        m_bundle = std::make_unique<AppBundleCopy>(
            buildBundleDir(), QMap<QString, QString>{{QStringLiteral("OVAPIBaseURL"), unreachable},
                                                     {QStringLiteral("OVSupabaseURL"), unreachable}});
        ASSERT_TRUE(m_bundle->isValid());
    }

    void TearDown() override
    {
        for (QProcess* app : {&m_first, &m_second}) {
            if (app->state() != QProcess::NotRunning) {
                app->kill();
                app->waitForFinished(10000);
            }
        }
    }

    void start(QProcess& app, const QStringList& arguments, const QString& executable = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the temporary home
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvane.*.info=true"));
        environment.remove(QStringLiteral("ORVANE_LOCAL"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(executable.isEmpty() ? m_bundle->executablePath() : executable, arguments);
        ASSERT_TRUE(app.waitForStarted(30000));
    }

    QString socketOf(qint64 pid) const { return m_runtime.filePath(QStringLiteral("orvane/%1").arg(pid)); }

    // Starts the first copy and waits until it listens.
    void startFirst()
    {
        start(m_first, {});
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(socketOf(m_first.processId())); }, kInstanceLimit))
            << output(m_first);
    }

    // Runs the second copy to its end; its whole output.
    QString runSecond(const QStringList& arguments)
    {
        start(m_second, arguments);
        // Read while it runs: a finished process has no id any more.
        const qint64 pid = m_second.processId();
        EXPECT_TRUE(m_second.waitForFinished(60000));
        EXPECT_EQ(m_second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_second.exitCode(), 0);
        return QString::fromUtf8(m_second.readAll()) + loggedBy(pid);
    }

    // The lines one copy wrote to the app's log file (its info lines); both copies share the file.
    static QString loggedBy(qint64 pid)
    {
        QFile file(Paths::logsDirectory() + QStringLiteral("/Orvane.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString mark = QStringLiteral("Orvane[%1] ").arg(pid);
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.contains(mark))
                lines << line;
        }
        return lines.join(u'\n');
    }

    // The process's main thread sleeps in its event loop's wait.
    static bool waitsForEvents(qint64 pid)
    {
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
        return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
    }

    std::string output(QProcess& app)
    {
        m_firstOutput += QString::fromUtf8(app.readAll());
        return m_firstOutput.toStdString();
    }

    bool firstSaid(const QString& text)
    {
        return waitUntil(
            [&] {
                m_firstOutput += QString::fromUtf8(m_first.readAll());
                return m_firstOutput.contains(text) || loggedBy(m_first.processId()).contains(text);
            },
            kInstanceLimit);
    }

    TempHome m_home;
    QTemporaryDir m_runtime;
    std::unique_ptr<AppBundleCopy> m_bundle;
    QProcess m_first;
    QProcess m_second;
    QString m_firstOutput;
};

TEST_F(SingleInstanceLive, ASecondStartWithAUrlHandsItToTheFirstAndQuits)
{
    startFirst();
    const QString second = runSecond({QStringLiteral("nembry://buy?q=socks")});

    EXPECT_TRUE(firstSaid(QStringLiteral("[Orvane] URL open: command=buy queryChars=5")))
        << m_firstOutput.toStdString();
    // The second copy never handled the URL, and its start-up pass did not even look for the first.
    EXPECT_FALSE(second.contains(QLatin1String("URL open:"))) << second.toStdString();
    EXPECT_FALSE(second.contains(QLatin1String("older copy pid"))) << second.toStdString();
    EXPECT_EQ(m_first.state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(socketOf(m_second.processId())));
}

TEST_F(SingleInstanceLive, APlainSecondStartMakesTheFirstRunItsReopenPass)
{
    // A socket left by a copy that died: swept when the first copy listens, never a peer.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    ASSERT_TRUE(QDir().mkpath(m_runtime.filePath(QStringLiteral("orvane"))));
    ::chmod(QFile::encodeName(m_runtime.filePath(QStringLiteral("orvane"))).constData(), 0700);
    ASSERT_EQ(::mknod(QFile::encodeName(socketOf(dead)).constData(), S_IFSOCK | 0600, 0), 0);

    startFirst();
    EXPECT_FALSE(QFile::exists(socketOf(dead)));
    // Signed out: the launch opens the wizard after two seconds; the reopen pass reuses it.
    ASSERT_TRUE(firstSaid(QStringLiteral("showOnboarding: creating new wizard window"))) << m_firstOutput.toStdString();
    // The first copy holds the claim on this home's data, with its pid in it: the second finds it there.
    const QDir channel(m_runtime.filePath(QStringLiteral("orvane")));
    const QStringList claims = channel.entryList({QStringLiteral("claim-*.lock")}, QDir::Files);
    ASSERT_EQ(claims.size(), 1);
    QFile claim(channel.filePath(claims.first()));
    ASSERT_TRUE(claim.open(QIODevice::ReadOnly));
    EXPECT_EQ(claim.readAll().trimmed(), QByteArray::number(m_first.processId()));

    const QString second = runSecond({});

    EXPECT_TRUE(second.contains(
        QStringLiteral("older copy pid %1 running; launch reason user, handOff").arg(m_first.processId())))
        << second.toStdString();
    EXPECT_FALSE(second.contains(QLatin1String("showOnboarding"))) << second.toStdString();
    EXPECT_TRUE(firstSaid(QStringLiteral("showOnboarding: reusing existing window"))) << m_firstOutput.toStdString();
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

// SIGTERM, as `./x run` ends the application, quits it whatever is on screen.
TEST_F(SingleInstanceLive, SigtermQuitsWithANoticeUp)
{
    startFirst();
    runSecond({QStringLiteral("nembry://buy?q=a%0Ab")});
    ASSERT_TRUE(firstSaid(QStringLiteral("[Orvane] purchase search notice shown"))) << m_firstOutput.toStdString();

    ASSERT_EQ(::kill(pid_t(m_first.processId()), SIGTERM), 0);
    EXPECT_TRUE(m_first.waitForFinished(60000)) << output(m_first);
    EXPECT_EQ(m_first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_first.exitCode(), 0);
}

// The question a copy of another bundle asks has no button that only closes it: the window system's close cannot end
// it, and the application asked to quit must not wait for an answer.
TEST_F(SingleInstanceLive, SigtermQuitsWithAModalQuestionUp)
{
    startFirst();
    const AppBundleCopy other(buildBundleDir(),
                              {{QStringLiteral("OVAPIBaseURL"), QStringLiteral("http://127.0.0.1:9")},
                               {QStringLiteral("OVSupabaseURL"), QStringLiteral("http://127.0.0.1:9")}});
    ASSERT_TRUE(other.isValid());
    start(m_second, {}, other.executablePath());
    const qint64 second = m_second.processId();
    const QString asking = QStringLiteral("older copy pid %1 running; launch reason user, ask")
                               .arg(m_first.processId());
    ASSERT_TRUE(waitUntil([&] { return loggedBy(second).contains(asking); }, kInstanceLimit))
        << loggedBy(second).toStdString();
    // Its question is up once it waits for events again.
    ASSERT_TRUE(waitUntil([&] { return waitsForEvents(second); }, kInstanceLimit));

    ASSERT_EQ(::kill(pid_t(second), SIGTERM), 0);
    EXPECT_TRUE(m_second.waitForFinished(60000));
    EXPECT_EQ(m_second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

} // namespace
} // namespace orvane
