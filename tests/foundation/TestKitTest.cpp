/*
 * Checks the helpers that other tests lean on: the token builder, the temporary home folder and
 * the clean-up after a crashed test program. Tokens are taken apart again with the strict decoder,
 * and each broken form is checked to fail at its own step and not earlier. The home test nests one
 * home in another to show that the environment and the defaults are put back in reverse order. The
 * crash test runs this same program a second time as the one that dies.
 */
#include "FileMode.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/strict/Strict.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <csignal>
#include <cstdlib>

#include <spawn.h>

using namespace orvane;

namespace {

// Gives a null document both for bad base64 and for bad JSON. A test that must tell the two apart
// calls the strict decoder itself.
QJsonDocument decodePart(const QString& part)
{
    const auto bytes = strict::base64UrlDecode(part);
    return bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
}

TEST(JwtBuilderKit, TokenCarriesTheChosenClaims)
{
    const QString token = JwtBuilder()
                              .sub(QStringLiteral("user-1"))
                              .email(QStringLiteral("ada@example.com"))
                              .sessionId(QStringLiteral("s-9"))
                              .exp(2000000000)
                              .iat(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC))
                              .claim(QStringLiteral("aud"), QJsonArray{QStringLiteral("x")})
                              .token();
    const QStringList parts = token.split(QLatin1Char('.'));
    // Stops here on a wrong count, since the parts are indexed below.
    ASSERT_EQ(parts.size(), 3);
    for (const QString& part : parts) {
        // The strict decoder accepts padding too, so its absence has to be checked separately.
        EXPECT_FALSE(part.contains(QLatin1Char('='))) << "no padding";
        EXPECT_TRUE(strict::base64UrlDecode(part).has_value()) << part.toStdString();
    }
    EXPECT_EQ(decodePart(parts[0]).object().value(QStringLiteral("alg")).toString(), QStringLiteral("HS256"));
    const QJsonObject payload = decodePart(parts[1]).object();
    EXPECT_EQ(payload.value(QStringLiteral("sub")).toString(), QStringLiteral("user-1"));
    EXPECT_EQ(payload.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(payload.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-9"));
    EXPECT_EQ(payload.value(QStringLiteral("exp")).toInteger(), 2000000000);
    EXPECT_EQ(payload.value(QStringLiteral("iat")).toInteger(), 1700000000);
    EXPECT_TRUE(payload.value(QStringLiteral("aud")).isArray());

    // The one claim that was set is taken out again, so the payload must end up with no claims,
    // defaults included.
    const QJsonObject without =
        decodePart(
            JwtBuilder().sub(QStringLiteral("u")).without(QStringLiteral("sub")).token().split(QLatin1Char('.'))[1])
            .object();
    EXPECT_TRUE(without.isEmpty());
}

TEST(JwtBuilderKit, BrokenFormsAreBrokenTheWayTheySay)
{
    // One builder serves every broken form below: it is const, so making one form can't change the
    // next.
    const JwtBuilder builder = JwtBuilder().sub(QStringLiteral("user-1")).exp(2000000000);

    EXPECT_EQ(builder.broken(JwtBuilder::Broken::TwoParts).split(QLatin1Char('.')).size(), 2);

    const QStringList bad = builder.broken(JwtBuilder::Broken::BadBase64).split(QLatin1Char('.'));
    ASSERT_EQ(bad.size(), 3);
    EXPECT_FALSE(strict::base64UrlDecode(bad[1]).has_value());
    // A decoder that skips unknown characters would still find the claims.
    const QByteArray lenient = QByteArray::fromBase64(bad[1].toLatin1(), QByteArray::Base64UrlEncoding);
    EXPECT_EQ(QJsonDocument::fromJson(lenient).object(), builder.payload());

    const QStringList notJson = builder.broken(JwtBuilder::Broken::PayloadNotJson).split(QLatin1Char('.'));
    ASSERT_EQ(notJson.size(), 3);
    // The base64 has to be sound here, so that the failure on the next line comes from the JSON
    // and nothing before it.
    ASSERT_TRUE(strict::base64UrlDecode(notJson[1]).has_value());
    EXPECT_TRUE(QJsonDocument::fromJson(*strict::base64UrlDecode(notJson[1])).isNull());

    const QStringList array = builder.broken(JwtBuilder::Broken::PayloadArray).split(QLatin1Char('.'));
    ASSERT_EQ(array.size(), 3);
    // This payload is valid JSON but not an object, so a reader that only checks that parsing
    // succeeded would let it through.
    EXPECT_TRUE(decodePart(array[1]).isArray());
}

TEST(TempHomeKit, IsolatesHomeFoldersAndDefaultsAndRestoresThem)
{
    const QByteArray oldHome = qgetenv("HOME");
    // Kept apart from the value because qgetenv gives an equal, empty result for a variable that
    // is unset and one that is set to nothing. Restoring has to keep that difference.
    const bool hadStateHome = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    const QByteArray oldStateHome = qgetenv("XDG_STATE_HOME");
    {
        TempHome home;
        ASSERT_TRUE(home.isValid());
        EXPECT_EQ(QDir::homePath(), home.path());
        EXPECT_EQ(qEnvironmentVariable("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        EXPECT_EQ(qEnvironmentVariable("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        EXPECT_EQ(qEnvironmentVariable("XDG_STATE_HOME"), home.path() + QStringLiteral("/.local/state"));
        ASSERT_TRUE(QFileInfo(home.configDirectory()).isDir());
        EXPECT_EQ(modeOf(home.configDirectory()), 0700);

        EXPECT_EQ(Defaults::standard(), home.defaults());
        // A mark in the outer home's defaults: the inner home must not see it, and it must be
        // there again once the inner one is gone.
        Defaults::standard()->setBool(QStringLiteral("hasCompletedOnboarding"), true);
        {
            TempHome inner;
            EXPECT_EQ(QDir::homePath(), inner.path());
            EXPECT_FALSE(Defaults::standard()->contains(QStringLiteral("hasCompletedOnboarding")));
        }
        // The inner home has been destroyed, so the outer one must be current again, with the same
        // store and its value intact, not a fresh one.
        EXPECT_EQ(QDir::homePath(), home.path());
        EXPECT_EQ(Defaults::standard(), home.defaults());
        EXPECT_EQ(Defaults::standard()->boolValue(QStringLiteral("hasCompletedOnboarding")), true);
    }
    EXPECT_EQ(qgetenv("HOME"), oldHome);
    EXPECT_EQ(qEnvironmentVariableIsSet("XDG_STATE_HOME"), hadStateHome);
    EXPECT_EQ(qgetenv("XDG_STATE_HOME"), oldStateHome);
}

// A test program that dies mid-test takes down what its test started (a stand-in engine, the app), and their
// children: a survivor would hold ctest's output pipe open until the time-out.
TEST(TestMainKit, ACrashedTestEndsTheProcessesItStarted)
{
    // The variable chooses the role. Unset, the test runs the checking half further down, which
    // starts this program again with the variable set; that second process takes this branch and
    // dies in it.
    const QString pidFile = qEnvironmentVariable("ORVANE_TEST_KIT_CRASH_PID_FILE");
    if (!pidFile.isEmpty()) {
        // The crashing half: a shell that starts a grandchild and waits, then an abort.
        const QByteArray file = pidFile.toLocal8Bit();
        // posix_spawnp takes pointers to writable characters, hence arrays and not literals.
        char shell[] = "sh";
        char flag[] = "-c";
        // The shell puts the sleep in the background, writes its process id to the file passed as
        // $1, and waits so that it stays alive as the parent.
        char script[] = "sleep 300 & echo $! >\"$1\"; wait";
        // After the script, the first argument becomes $0 and the next one $1, which is why the
        // shell's name appears twice.
        char* argv[] = {shell, flag, script, shell, const_cast<char*>(file.constData()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(::posix_spawnp(&child, "sh", nullptr, nullptr, argv, environ), 0);
        // Waits for content and not just for the file, because the redirection creates it empty
        // before echo writes to it.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(pidFile).size() > 0; }, std::chrono::seconds(10)));
        // Ends the process by a signal, so no destructor or ordinary exit code gets to tidy up the
        // children.
        std::abort();
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("grandchild.pid"));
    QProcess crashing;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_TEST_KIT_CRASH_PID_FILE"), file);
    environment.remove(QStringLiteral("ORVANE_CRASH_DIR"));
    crashing.setProcessEnvironment(environment);
    // The filter limits the second process to this one test.
    crashing.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=TestMainKit.ACrashedTestEndsTheProcessesItStarted")});
    ASSERT_TRUE(crashing.waitForFinished(60000));
    // Either a death by signal or a non-zero exit code will do; only a clean finish is wrong.
    EXPECT_FALSE(crashing.exitStatus() == QProcess::NormalExit && crashing.exitCode() == 0);
    QFile pid(file);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly)) << "the crashing half never started its grandchild";
    const pid_t grandchild = QString::fromLatin1(pid.readAll()).trimmed().toInt();
    // An unreadable number comes out as 0, and kill with 0 would signal this test's own process
    // group, so the test must stop before that.
    ASSERT_GT(grandchild, 0);
    // Gone, or dead and waiting for init to reap it.
    const auto ended = [grandchild] {
        // The state letter follows the name in brackets, as in "123 (sleep) Z 1". If the file
        // can't be opened, the process is taken as gone.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(grandchild));
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    };
    // The result is kept so that a survivor is killed before the failure is reported; otherwise it
    // would sleep on for up to five minutes.
    const bool grandchildEnded = waitUntil(ended, std::chrono::seconds(10));
    if (!grandchildEnded)
        ::kill(grandchild, SIGKILL);
    EXPECT_TRUE(grandchildEnded);
}

} // namespace
