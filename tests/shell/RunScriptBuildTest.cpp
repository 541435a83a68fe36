#include "BuildPaths.h"
#include "TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace orvane {
namespace {

// A new user's `./x run` builds the bundle, the icon its desktop entries name and the stand-in engine, never a test or
// benchmark program: a dry run into an empty build folder lists every command the build would run.
TEST(RunScriptBuild, BuildsOnlyWhatItStarts)
{
    TempHome home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_BUILD_DIR"), home.filePath(QStringLiteral("build")));
    environment.insert(QStringLiteral("ORVANE_BUILD_DRY_RUN"), QStringLiteral("1"));
    environment.remove(QStringLiteral("ORVANE_RUN_NO_BUILD"));
    QProcess script;
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(buildSourceDir() + QStringLiteral("/x"), {QStringLiteral("run"), QStringLiteral("--no-start")});
    ASSERT_TRUE(script.waitForStarted(30000));
    // A configure from nothing takes minutes on a loaded two-core machine: the test program's own time limit
    // bounds the wait.
    ASSERT_TRUE(script.waitForFinished(-1));
    const QString text = QString::fromUtf8(script.readAll());
    ASSERT_EQ(script.exitCode(), 0) << text.toStdString();

    // The programs it links: every output of a command that is not an object file or a precompiled header.
    QStringList linked;
    static const QRegularExpression output(QStringLiteral(" -o (\\S+)"));
    for (auto it = output.globalMatch(text); it.hasNext();) {
        const QString path = it.next().captured(1);
        if (!path.endsWith(QLatin1String(".o")) && !path.endsWith(QLatin1String(".gch")))
            linked.append(path);
    }
    // The first line of a build from nothing points at the one place that gives measured times, and that place is
    // there.
    EXPECT_TRUE(text.contains(QLatin1String("first build into"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("README.md's \"Build times\""))) << text.toStdString();
    QFile readme(buildSourceDir() + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString readmeText = QString::fromUtf8(readme.readAll());
    EXPECT_TRUE(readmeText.contains(QLatin1String("\nBuild times, measured on this machine")));
    // The four programs, and the tool that draws the icon.
    for (const char* program :
         {"Nembry.app/Contents/MacOS/Orvane", "Nembry.app/Contents/MacOS/orvane-nm-host",
          "Nembry.app/Contents/Resources/agent/orvane-agent", "bin/orvane-engine", "orvane-render-icon"}) {
        EXPECT_TRUE(std::any_of(linked.begin(), linked.end(),
                                [&](const QString& p) { return p.endsWith(QLatin1String(program)); }))
            << program << "\n"
            << linked.join(u'\n').toStdString();
    }
    EXPECT_EQ(linked.size(), 5) << linked.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("build/Nembry.app/Contents/MacOS/Orvane"))));

    // Every file an entry names as its icon (the desktop entry, which `./x run` installs pointed at its copy of the
    // bundle, and the autostart entry, which names the same file) is one the run's build draws: the drawing command
    // writes that size into that folder.
    QFile entry(home.filePath(QStringLiteral("build/Nembry.app/Contents/Resources/com.orvane.app.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QStringList icons;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
        if (line.startsWith(QLatin1String("Icon=")))
            icons << line.mid(5);
    }
    ASSERT_EQ(icons.size(), 1);
    static const QRegularExpression sized(QStringLiteral("^com\\.orvane\\.app-([0-9]+)\\.png$"));
    for (const QString& icon : icons) {
        const QFileInfo file(icon);
        const QRegularExpressionMatch size = sized.match(file.fileName());
        ASSERT_TRUE(size.hasMatch()) << icon.toStdString();
        const QStringList commands = text.split(u'\n');
        EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [&](const QString& command) {
            const QStringList words = command.split(u' ', Qt::SkipEmptyParts);
            return command.contains(QLatin1String("orvane-render-icon")) && words.contains(file.path())
                   && words.contains(size.captured(1));
        })) << icon.toStdString();
    }
}

} // namespace
} // namespace orvane
