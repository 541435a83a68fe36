/*
 * Checks where windows are placed, which keys close them and how the application quits while a
 * modal box is up. The frame arithmetic is tested on plain rectangles; the rest drives real Qt
 * windows and event loops. The two-screen cases need a platform layout chosen before the
 * application object exists, so one test writes a screen description, starts this same executable
 * with it and has the child run just the two-screen suite. An environment variable tells parent
 * and child apart, and the parent judges the child by its exit code and printed summary.
 */
#include "platform/gui/WindowPlacement.h"

#include "platform/gui/AlertPresenter.h"

#include "QtPrinters.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(WindowPlacement, AFrameLandsCentredAndWhollyInsideTheScreen)
{
    struct Row {
        const char* name;
        QSize size;
        QRect available;
        QRect frame;
    };
    // Half the spare room goes before the frame on each axis, counted from the screen's own
    // origin: on the second screen x is 1920 + (1280 - 720) / 2 = 2200. Origins may be negative,
    // as in -1280 + (1280 - 400) / 2 = -840. A size beyond the screen is cut first, so 900 becomes
    // 768 with no spare room, and an odd remainder rounds down, 99 / 2 = 49.
    const Row rows[] = {
        {"centred on the first screen", {720, 560}, {0, 0, 1920, 1080}, {600, 260, 720, 560}},
        {"centred on a second screen to the right", {720, 560}, {1920, 0, 1280, 1024}, {2200, 232, 720, 560}},
        {"a screen above and left of the first", {400, 300}, {-1280, -800, 1280, 800}, {-840, -550, 400, 300}},
        {"below a panel", {720, 560}, {0, 32, 1920, 1048}, {600, 276, 720, 560}},
        {"taller than the screen is cut to it", {1280, 900}, {1920, 0, 1280, 768}, {1920, 0, 1280, 768}},
        {"an odd difference stays inside", {101, 101}, {0, 0, 200, 200}, {49, 49, 101, 101}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QRect frame = centredFrame(row.size, row.available);
        EXPECT_EQ(frame, row.frame);
        EXPECT_TRUE(row.available.contains(frame));
    }
}

// Quit from a menu or a key while a modal box is up: the box (one without an escape button refuses to close) ends
// unanswered and the application's loop ends too.
TEST(WindowPlacement, QuitEndsTheApplicationWithAModalBoxUp)
{
    std::optional<int> answer;
    // Waits for exec() below to start, since quitting is to be tested from inside a running
    // application loop.
    QTimer::singleShot(0, qApp, [&answer] {
        // Queued before runModal blocks, so it fires in the box's nested event loop, once the box
        // is up.
        QTimer::singleShot(0, qApp, [] {
            ASSERT_NE(QApplication::activeModalWidget(), nullptr) << "the box is up";
            quitApplication();
        });
        Alert alert;
        alert.messageText = QStringLiteral("Connect your Link wallet");
        alert.buttons = {QStringLiteral("Open Link"), QStringLiteral("Later")};
        answer = AlertPresenter::live()->runModal(alert);
    });
    // Only so that a lost quit fails rather than hangs.
    QTimer::singleShot(std::chrono::seconds(20), qApp, [] { QCoreApplication::exit(7); });
    // A real quit gives 0, while the fallback timer gives 7, so the exit code tells the two apart.
    EXPECT_EQ(QApplication::exec(), 0);
    // The optional stays empty if runModal never returned, so this also shows that the call came
    // back, with -1 for no button chosen.
    EXPECT_EQ(answer, -1);
}

// Run by the test below in a process of its own, whose offscreen platform has two screens side by side.
TEST(WindowPlacementOnTwoScreens, WindowsOpenFromASecondScreenLandOnItRaisedActiveAndCloseByKey)
{
    // A normal run has no promised screen layout. The skip does not count as a pass, which the
    // parent test relies on.
    if (qEnvironmentVariableIsEmpty("ORVANE_TWO_SCREENS"))
        GTEST_SKIP() << "runs in the child process of TwoVirtualScreens";
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QScreen* second = screens.at(1);
    // These numbers must match the second screen in the JSON that the parent test writes.
    ASSERT_EQ(second->geometry(), QRect(1024, 0, 1280, 800));

    QWidget origin;
    origin.setWindowTitle(QStringLiteral("Origin"));
    origin.resize(600, 400);
    placeWindowFrom(&origin, nullptr);
    // The origin is put on the second screen by hand, because the windows opened below must follow
    // it there instead of landing on the first.
    origin.setScreen(second);
    origin.move(1200, 100);
    origin.show();
    origin.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &origin; }));
    ASSERT_EQ(origin.screen(), second);

    struct Row {
        const char* name;
        QSize size;
        bool passOrigin;
        bool escape;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Row rows[] = {
        {"from the given window, closed with Ctrl+W", {720, 560}, true, false, Qt::Key_W, Qt::ControlModifier},
        {"from the active window, closed with Escape", {720, 560}, false, true, Qt::Key_Escape, {}},
        {"larger than the screen, closed with Ctrl+W", {1400, 900}, true, true, Qt::Key_W, Qt::ControlModifier},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous round's window took the activation, and the row that passes no origin
        // depends on this window being the active one.
        origin.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &origin; }));
        QWidget window;
        window.resize(row.size);
        auto* field = new QLineEdit(&window);
        addCloseKeys(&window, row.escape);
        presentWindow(&window, row.passOrigin ? &origin : nullptr);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
        EXPECT_EQ(window.screen(), second);
        EXPECT_TRUE(second->availableGeometry().contains(window.frameGeometry()))
            << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
            << "x" << window.frameGeometry().height();
        // Integer division compares the centres in steps of ten pixels, so a rounding difference
        // such as 1663 against 1664 gives 166 on both sides.
        EXPECT_EQ(window.frameGeometry().center().x() / 10, second->availableGeometry().center().x() / 10);

        // The keys close it from a field inside it too.
        field->setFocus();
        // Sent to the native window, so the key takes the usual route to the focused field and the
        // close keys must work from there.
        QTest::keyClick(window.windowHandle(), Qt::Key(row.key), row.modifiers);
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.isVisible());
    }

    // Escape where it was not asked for leaves the window open.
    QWidget keeps;
    addCloseKeys(&keeps, false);
    presentWindow(&keeps, &origin);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &keeps; }));
    QTest::keyClick(keeps.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(keeps.isVisible());
}

TEST(WindowPlacement, TwoVirtualScreens)
{
    // Keeps a process that already has the variable set from starting another child.
    if (!qEnvironmentVariableIsEmpty("ORVANE_TWO_SCREENS"))
        GTEST_SKIP();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [
        {"name": "First", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "Second", "x": 1024, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    // Closing flushes the text to disk before the child reads it.
    file.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    environment.insert(QStringLiteral("ORVANE_TWO_SCREENS"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Test failures and Qt warnings may go to different streams; merging them puts both in the
    // message shown when a check below fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WindowPlacementOnTwoScreens.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: a skipped test or a filter that matches nothing also
    // exits with 0, but then the summary does not report one passed test.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace orvane
