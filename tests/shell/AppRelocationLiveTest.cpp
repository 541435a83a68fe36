/*
 * Runs the built application from a bundle copy that carries the legacy name and follows the
 * rename through the real file system and process table. The first process is a QProcess child, so
 * its exit code and output are read directly. The copy it starts is not, so it is looked up by
 * bundle path and its pid is kept in m_relaunched for the tear-down. The log file in the temporary
 * home shows that the move itself took place.
 */
#include "BuildPaths.h"

#include "AppBundleCopy.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "platform/InstalledCopy.h"
#include "platform/RunningApplications.h"
#include "platform/core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The real application, started from a copy of the built bundle that carries the legacy name.
class AppRelocationLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_runtime.isValid());
        // Both service addresses lead to a loopback port, so the run needs no server and its
        // requests stay on this machine.
        const QString unreachable = QStringLiteral("http://127.0.0.1:9");
        m_bundle = std::make_unique<AppBundleCopy>(
            buildBundleDir(), QMap<QString, QString>{{QStringLiteral("OVAPIBaseURL"), unreachable},
                                                     {QStringLiteral("OVSupabaseURL"), unreachable}});
        ASSERT_TRUE(m_bundle->isValid());
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
        // The relaunched copy is no child of m_app, so it is killed by pid and polled until it is
        // gone. Waiting here matters because the members' destructors remove the temporary folders
        // right afterwards.
        if (m_relaunched) {
            ::kill(*m_relaunched, SIGKILL);
            waitUntil([&] { return !RunningApplications::isRunning(*m_relaunched); }, 30s);
        }
    }

    // The copy running from `bundlePath`, once there is one.
    std::optional<qint32> runningFrom(const QString& bundlePath)
    {
        // An entry counts when its path matches exactly and its pid still runs, so a copy that has
        // just quit is not taken for a live one.
        for (const RunningApplication& app :
             RunningApplications::withBundleIdentifier(QLatin1String(kAppBundleIdentifier))) {
            if (app.bundlePath == bundlePath && RunningApplications::isRunning(app.pid))
                return app.pid;
        }
        return std::nullopt;
    }

    TempHome m_home;
    QTemporaryDir m_runtime;
    std::unique_ptr<AppBundleCopy> m_bundle;
    QProcess m_app;
    std::optional<qint32> m_relaunched;
};

TEST_F(AppRelocationLive, ALegacyNamedBundleRenamesItselfAndStartsAgainFromTheNewName)
{
    const QString folder = QFileInfo(m_bundle->bundlePath()).path();
    // The copy is created under the new name, so its path before the rename below is also the path
    // the application must move itself to. Renaming it by hand leaves that name free.
    const QString renamed = m_bundle->bundlePath();
    const QString legacy = folder + QStringLiteral("/Orvane.app");
    ASSERT_TRUE(QDir(folder).rename(QStringLiteral("Nembry.app"), QStringLiteral("Orvane.app")));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the temporary home
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvane.*.info=true"));
    environment.remove(QStringLiteral("ORVANE_LOCAL"));
    m_app.setProcessEnvironment(environment);
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    m_app.start(legacy + QStringLiteral("/Contents/MacOS/Orvane"), {});
    ASSERT_TRUE(m_app.waitForStarted(30000));

    // The legacy copy moves itself and quits; reaping it lets the waiter go on.
    ASSERT_TRUE(m_app.waitForFinished(60000));
    const QString output = QString::fromUtf8(m_app.readAll());
    EXPECT_EQ(m_app.exitCode(), 0) << output.toStdString();
    // The app's info lines go to its log file.
    QFile logFile(Paths::logsDirectory() + QStringLiteral("/Orvane.log"));
    const QString log = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
    EXPECT_TRUE(log.contains(QStringLiteral("moved %1 to %2").arg(legacy, renamed))) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(legacy));

    // Each poll assigns m_relaunched, so the tear-down knows the pid even when a later check
    // fails; on a timeout it stays empty and nothing is killed.
    ASSERT_TRUE(waitUntil([&] { return (m_relaunched = runningFrom(renamed)).has_value(); }, 60s))
        << output.toStdString();
    EXPECT_NE(*m_relaunched, qint32(m_app.processId()));
    EXPECT_FALSE(runningFrom(legacy));
}

} // namespace
} // namespace orvane
