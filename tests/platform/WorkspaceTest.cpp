#include "platform/gui/Workspace.h"

#include "QtPrinters.h"
#include "WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The identifier under which the application table is searched in these tests. More than one
// desktop entry can answer to it.
const QString kChrome = QString::fromLatin1(kChromeBundleIdentifier);

// Creates missing parent folders first. A fatal assertion needs a function returning void and
// leaves just this helper, though the failure is still recorded for the test. The file is closed
// on return, so its text is on disk for whoever reads it next.
void writeFile(const QString& path, const QByteArray& text)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(WorkspaceTest, ExecValuesSplitByTheDesktopEntryRulesWithoutFieldCodes)
{
    // A field code vanishes, also in the middle of an argument, so --url=%u leaves --url=, while
    // %% becomes one percent sign. Runs of spaces separate once. Quotes keep spaces together and
    // may start inside an argument, and a backslash within them protects a quote, a dollar sign or
    // another backslash. An argument that was just a field code disappears, but an explicit pair
    // of quotes stays as an empty argument.
    const struct {
        QString exec;
        QStringList arguments;
    } rows[] = {
        {"/usr/bin/google-chrome-stable %U", {"/usr/bin/google-chrome-stable"}},
        {"chromium  --incognito %F --url=%u", {"chromium", "--incognito", "--url="}},
        {"\"/opt/my app/chrome\" --name=\"a b\" 100%%", {"/opt/my app/chrome", "--name=a b", "100%"}},
        {"sh -c \"echo \\\"hi\\\" \\$HOME \\\\\"", {"sh", "-c", "echo \"hi\" $HOME \\"}},
        {"app \"\" %i %c %k", {"app", ""}},
        {"", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.exec.toStdString());
        EXPECT_EQ(DesktopWorkspace::execArguments(row.exec), row.arguments);
    }
}

// XDG data folders of a fixture: the first holds only Chromium's entry, the second Google Chrome's, which wins.
TEST(WorkspaceTest, TheLocationIsTheDesktopEntryInTheDataFolders)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString first = folder.filePath("home-share");
    const QString second = folder.filePath("usr-share");
    const QString chrome = second + "/applications/google-chrome.desktop";
    // The second Exec belongs to an action group and has an extra argument, so reading the wrong
    // group would show up in the command checked below.
    writeFile(chrome, "# Google Chrome\n"
                      "[Desktop Entry]\n"
                      "Name=Google Chrome\n"
                      "Exec=/opt/google/chrome/google-chrome %U\n"
                      "[Desktop Action new-window]\n"
                      "Exec=/opt/google/chrome/google-chrome --new-window\n");
    // "\s" is a space in any value; inside quotes it stays in one argument.
    writeFile(first + "/applications/chromium.desktop", "[Desktop Entry]\nExec=\"/opt/my\\schromium\" %U\n");

    // The order of known applications counts before the order of folders, which is why an entry in
    // the second folder can beat one in the first.
    DesktopWorkspace workspace(DesktopApplication::known(), QStringList{first, second});
    EXPECT_EQ(workspace.applicationLocation(kChrome), chrome);
    EXPECT_EQ(DesktopWorkspace::entryCommand(chrome), QStringList{"/opt/google/chrome/google-chrome"});
    EXPECT_EQ(workspace.applicationLocation("org.example.Other"), std::nullopt);

    QFile::remove(chrome);
    // The same workspace object now gives the other entry, so the location has to be looked up
    // again on each call and not remembered.
    EXPECT_EQ(workspace.applicationLocation(kChrome), first + "/applications/chromium.desktop");
    EXPECT_EQ(DesktopWorkspace::entryCommand(first + "/applications/chromium.desktop"),
              QStringList{"/opt/my chromium"});
    DesktopWorkspace empty(DesktopApplication::known(), QStringList{folder.filePath("nothing")});
    EXPECT_EQ(empty.applicationLocation(kChrome), std::nullopt);
}

// Opening starts the entry's command; activating starts it again.
TEST(WorkspaceTest, OpeningAndActivatingStartTheEntrysCommand)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString touch = QStandardPaths::findExecutable("touch");
    ASSERT_FALSE(touch.isEmpty());
    const QString entry = folder.filePath("share/applications/google-chrome.desktop");
    // The command leaves a file behind as proof that it ran. Both paths are quoted so that a space
    // in either does not split them.
    writeFile(entry, ("[Desktop Entry]\nExec=\"" + touch + "\" \"" + folder.filePath("started") + "\" %U\n").toUtf8());
    DesktopWorkspace workspace(DesktopApplication::known(), QStringList{folder.filePath("share")});

    EXPECT_TRUE(workspace.openApplication(entry));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(folder.filePath("started")); }));
    // The marker must go before the second start, or the old one would satisfy the next wait.
    QFile::remove(folder.filePath("started"));
    // The process number is only a filler. This call and the refused one below differ in the
    // identifier alone, so that is what decides which entry is started.
    EXPECT_TRUE(workspace.activate({1, std::nullopt, false, kChrome}));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(folder.filePath("started")); }));

    EXPECT_FALSE(workspace.openApplication(folder.filePath("share/applications/missing.desktop")));
    EXPECT_FALSE(workspace.activate({1, std::nullopt, false, "org.example.Other"}));
}

// A child started from a copy of a program counts as running once the table lists that copy.
TEST(WorkspaceTest, AProcessRunsTheApplicationWhenItsExecutableIsListed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A private copy has a path that no other process on the machine runs from, so a match can
    // come only from this child.
    const QString program = folder.filePath("chrome");
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    QProcess child;
    // Sleeps for 30 seconds, long enough to be alive during the checks, and is killed at the end.
    child.start(program, {"30"});
    ASSERT_TRUE(child.waitForStarted());
    const pid_t pid = pid_t(child.processId());

    DesktopWorkspace listed({{kChrome, {}, {program}}}, QStringList{});
    EXPECT_TRUE(listed.runningApplications(kChrome).contains(RunningApplication{pid, std::nullopt, false, kChrome}));
    EXPECT_TRUE(listed.runningApplications("org.example.Other").isEmpty());
    // The same identifier with a different executable path finds nothing: the path decides, not
    // the identifier.
    DesktopWorkspace unlisted({{kChrome, {}, {folder.filePath("other")}}}, QStringList{});
    EXPECT_TRUE(unlisted.runningApplications(kChrome).isEmpty());
    EXPECT_FALSE(DesktopWorkspace().runningApplications(kChrome).contains(
        RunningApplication{pid, std::nullopt, false, kChrome}));

    child.kill();
    // Reaps the child before its QProcess and the folder with its executable are destroyed.
    child.waitForFinished();
}

// The started program sees only its three standard streams, whatever this process holds open, and
// runs in another session.
TEST(WorkspaceLaunchDetached, InheritsNoDescriptorAndLeavesThisSession)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report"));
    // An open descriptor without close-on-exec, as a library might leave one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // A number below 3 would take the place of a standard stream, and the test would then prove
    // nothing about extra descriptors.
    ASSERT_GE(leaked, 3);

    // ls lists its own descriptors: the three streams and the folder it reads (3).
    ASSERT_TRUE(Workspace::spawnDetached(QStringLiteral("/bin/sh"),
                                         {QStringLiteral("-c"),
                                          QStringLiteral("ls /proc/self/fd > \"$1.fds\"; "
                                                         "echo \"$(cut -d' ' -f6 /proc/$$/stat) $$\" > \"$1.tmp\"; "
                                                         "mv \"$1.tmp\" \"$1\""),
                                          QStringLiteral("sh"), report}));
    ::close(leaked);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(report); }, 30s));

    QFile fds(report + QStringLiteral(".fds"));
    ASSERT_TRUE(fds.open(QIODevice::ReadOnly));
    // An inherited descriptor would add a further number to this list.
    EXPECT_EQ(QString::fromUtf8(fds.readAll()).simplified(), QStringLiteral("0 1 2 3"));
    QFile session(report);
    ASSERT_TRUE(session.open(QIODevice::ReadOnly));
    const QStringList ids = QString::fromUtf8(session.readAll()).simplified().split(u' ');
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids.at(0), QString::number(::getsid(0))); // not this process's session
}

TEST(WorkspaceLaunchDetached, AProgramThatCannotStartIsReported)
{
    EXPECT_FALSE(Workspace::spawnDetached(QStringLiteral("/nonexistent/Nembry.app/Contents/MacOS/Orvane"), {}));
}

// The desktop's file manager: records each ShowItems call's URIs.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Returns a copy made under the lock, so the caller can compare it while the service thread
    // goes on appending.
    QList<QStringList> shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

public slots:
    // Runs on the service thread. The name and parameter types form the D-Bus signature that
    // callers use, so they must stay as they are even though the second argument is unused.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        std::lock_guard lock(m_mutex);
        m_shown.append(uris);
    }

private:
    // Guards the list between the service thread and the test thread; mutable because the const
    // getter locks it too.
    mutable std::mutex m_mutex;
    QList<QStringList> m_shown;
};

// Runs on the private session bus of `./x test`, where the file manager's name is free; the fake answers
// from a thread of its own while the workspace's call blocks.
TEST(WorkspaceReveal, SeveralFilesGoToTheFileManagerInOneCall)
{
    if (qgetenv("ORVANE_SECRET_SERVICE_TESTS") != "1")
        GTEST_SKIP() << "needs the private session bus of ./x test";
    // Qt hands back an existing connection when a name is reused, so a unique name ensures a fresh
    // one.
    const QString connectionName = QStringLiteral("orvane-file-manager-test-")
                                   + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    ASSERT_TRUE(connection.isConnected());
    // The fake is made and moved before its thread starts, so the start orders its making before every call it
    // answers there (Qt's own hand-over is invisible to the thread sanitizer).
    QThread thread;
    // Has no parent, since an object with one cannot move to another thread. It is deleted when
    // the thread finishes.
    auto* service = new FakeFileManager;
    service->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, service, &QObject::deleteLater);
    thread.start();
    const QString path = QStringLiteral("/org/freedesktop/FileManager1");
    const QString name = QStringLiteral("org.freedesktop.FileManager1");
    // The object is exported before the name is claimed, so nobody who sees the name can call it
    // and find no object.
    ASSERT_TRUE(connection.registerObject(path, service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.registerService(name));
    // Asked over the default session connection, not the fake's own, to show that the name is
    // visible to others on the bus.
    ASSERT_TRUE(
        waitUntil([&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(); }));

    DesktopWorkspace workspace;
    const QStringList files = {QStringLiteral("/tmp/kept files/token.json"), QStringLiteral("/tmp/other/owners")};
    EXPECT_TRUE(workspace.revealFiles(files));
    EXPECT_TRUE(workspace.revealFile(QStringLiteral("/tmp/one")));
    // Two calls are expected: the first with both files in the order given, the second a list of
    // one, as a single file takes the same route.
    const QList<QStringList> expected = {
        {QUrl::fromLocalFile(files.at(0)).toString(), QUrl::fromLocalFile(files.at(1)).toString()},
        {QUrl::fromLocalFile(QStringLiteral("/tmp/one")).toString()},
    };
    EXPECT_TRUE(waitUntil([&] { return service->shown().size() == 2; }));
    EXPECT_EQ(service->shown(), expected);

    // The fake is withdrawn from the bus before its thread stops, and the recorded calls are read
    // before that too, because finishing the thread deletes it. The wait is needed as a QThread
    // must not be destroyed while running.
    connection.unregisterService(name);
    connection.unregisterObject(path);
    QDBusConnection::disconnectFromBus(connectionName);
    thread.quit();
    thread.wait();
}

} // namespace
} // namespace orvane

#include "WorkspaceTest.moc"
