/*
 * Drives the Settings window from outside, through real key presses, clicks and the app's own
 * entry points, and checks which window and page result. The first test builds the window by
 * itself; the other two build an application and let its menu or canvas open it. No engine is
 * started: the client just gets a loopback address. The settings router, canvas state and
 * activation policy are shared by the whole process, so the tests set them to known values before
 * relying on them and put some back at the end.
 */
#include "shell/SettingsWindow.h"

#include "canvas/CanvasKeyRouter.h"
#include "canvas/CanvasState.h"
#include "canvas/CanvasWindowView.h"
#include "engine/EngineClient.h"
#include "foundation/time/Scheduler.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/WindowPlacement.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowOpener.h"
#include "shell/MenuBarView.h"
#include "shell/MenuRow.h"
#include "shell/OrvaneApp.h"

#include "FakeCanvasWindowModels.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvane {
namespace {

TEST(SettingsWindow, ClosesWithCtrlWAndWithEscapeFromAnywhereInIt)
{
    TempHome home;
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    // With fromField set, a line edit holds the focus when the key arrives, so the shortcut has to
    // work past a child that handles typing itself.
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool fromField;
    };
    const Row rows[] = {
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, false},
        {"Escape", Qt::Key_Escape, {}, false},
        {"Ctrl+W while typing in a field", Qt::Key_W, Qt::ControlModifier, true},
    };
    // Each row gets a new window, because the row before has closed its own. A failed ASSERT
    // leaves the whole test, so later rows are then not tried.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QWidget> window(makeSettingsWindow(engine, nullptr));
        EXPECT_EQ(window->objectName(), "orvane.settings");
        presentWindow(window.get());
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
        if (row.fromField) {
            // The window owns the field and deletes it. A child added to a window already on
            // screen stays hidden until shown, and a hidden widget cannot hold the focus.
            auto* field = new QLineEdit(window.get());
            field->show();
            field->setFocus();
        }
        // Sent to the window handle, not to a chosen widget, so Qt picks the receiver as it would
        // for a real press.
        QTest::keyClick(window->windowHandle(), Qt::Key(row.key), row.modifiers);
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->isVisible());
    }
}

// The names are compared through QObject::inherits, so they must match the meta-object's spelling,
// namespace included. A value outside the listed pages gives an empty name, which matches no class
// and fails the check.
const char* pageClass(SettingsPage page)
{
    switch (page) {
    case SettingsPage::privacy:
        return "orvane::SettingsPrivacyPage";
    case SettingsPage::about:
        return "orvane::AboutTab";
    case SettingsPage::people:
        return "orvane::SettingsPeoplePage";
    case SettingsPage::sources:
        return "orvane::SourcesTab";
    case SettingsPage::behavior:
        return "orvane::SettingsBehaviorPage";
    }
    return "";
}

// Counts hidden windows too, since topLevelWidgets lists them: a second Settings window that was
// made but never shown still raises the count. Each name comparison adds 0 or 1.
int settingsWindowsMade()
{
    int made = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        made += window->objectName() == QLatin1String("orvane.settings");
    return made;
}

// Nothing makes the Settings window at start: every way in makes it the first time, once, and it opens on
// the page that way chose (the menu's row and keys open on the page chosen last).
TEST(SettingsWindowLive, IsMadeWhenFirstOpenedByEveryWayInAndOpensOnItsPage)
{
    TempHome home;
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
    const auto panelOf = [](OrvaneApp& app) {
        app.statusItem()->showPanel();
        return qobject_cast<MenuBarView*>(app.statusItem()->panelWindow());
    };
    // The test calls open twice for each way, so it has to work both with no Settings window yet
    // and with a hidden one.
    struct Way {
        const char* name;
        SettingsPage page;
        std::function<void(OrvaneApp&)> open;
    };
    // Each way expects a different page, so the page left in the shared router by the way before
    // cannot make the next one pass.
    const Way ways[] = {
        {"a click on the menu's Settings row", SettingsPage::privacy,
         [&](OrvaneApp& app) {
             SettingsRouter::shared().setPage(SettingsPage::privacy);
             MenuBarView* panel = panelOf(app);
             QTest::mouseClick(panel->settingsRow(), Qt::LeftButton, {}, panel->settingsRow()->rect().center());
         }},
        {"Ctrl+, in the menu", SettingsPage::about,
         [&](OrvaneApp& app) {
             SettingsRouter::shared().setPage(SettingsPage::about);
             MenuBarView* panel = panelOf(app);
             panel->activateWindow();
             // Inside a lambda this ASSERT leaves only the lambda. The test itself goes on and
             // stops at its own check that a window exists.
             ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
             QTest::keyClick(panel->windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
         }},
        {"the canvas's Settings", SettingsPage::people,
         [](OrvaneApp&) {
             const CanvasWindowView::Models canvas = CanvasWindowView::Models::shared();
             canvas.setSettingsPage(SettingsPage::people);
             canvas.openSettingsAction();
         }},
        {"a purchase set-up's way to the Sources page", SettingsPage::sources,
         [](OrvaneApp&) { openSettingsWindow(SettingsPage::sources); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        OrvaneApp app(ShellServices::live(), home.defaults(), Scheduler::live(), false, &engine);
        EXPECT_EQ(app.settingsWindow(), nullptr);
        // From the second way on, this also checks that the previous application took its Settings
        // window with it.
        EXPECT_EQ(settingsWindowsMade(), 0);

        way.open(app);
        QCoreApplication::processEvents();
        QWidget* window = app.settingsWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(settingsWindowsMade(), 1);
        auto* view = window->findChild<SettingsView*>();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->pageContent(), nullptr);
        EXPECT_EQ(SettingsRouter::shared().page(), way.page);
        EXPECT_TRUE(view->pageContent()->inherits(pageClass(way.page)))
            << view->pageContent()->metaObject()->className();

        // Opened again, the same window comes back.
        window->hide();
        // The same way runs again with the same page; an equal pointer and a count still at 1 rule
        // out a replacement window.
        way.open(app);
        QCoreApplication::processEvents();
        EXPECT_EQ(app.settingsWindow(), window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(settingsWindowsMade(), 1);
        window->hide();
        // Only the two menu ways show the panel, so there may be none to hide.
        if (QWidget* panel = app.statusItem()->panelWindow())
            panel->hide();
    }
    // Without an application there is no window to open.
    EXPECT_EQ(openSettingsWindow(SettingsPage::sources), nullptr);
    // The router outlives the applications made here, so it is moved off the last way's page for
    // whatever test runs next.
    SettingsRouter::shared().setPage(SettingsPage::behavior);
}

// Settings opened from the menu over an open canvas comes to the front and takes the keys, even when the desktop
// hands the focus back to the canvas as the menu closes; once Settings closes, the canvas's very first Ctrl+2 shows
// the facts. Every key and click goes through the windows.
TEST(SettingsWindowLive, FromTheMenuItStaysInFrontAndTheCanvasKeysWorkOnceItCloses)
{
    TempHome home;
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    OrvaneApp app(ShellServices::live(), home.defaults(), Scheduler::live(), false, &engine);
    CanvasKeyRouter::install();
    CanvasState::shared().reset();
    FakeCanvasWindowModels models;
    CanvasWindowView::Models wiring = models.models();
    // The fakes supply the other models, but the state is the shared one, because the last check
    // reads CanvasState::shared().
    wiring.state = &CanvasState::shared();
    CanvasWindowView canvas(wiring);
    canvas.setObjectName(kCanvasWindowName);
    canvas.resize(1100, 720);
    canvas.show();
    ActivationPolicy::shared().activateIgnoringOtherApps(&canvas);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &canvas; }));

    app.statusItem()->showPanel();
    auto* panel = qobject_cast<MenuBarView*>(app.statusItem()->panelWindow());
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->settingsRow(), Qt::LeftButton, {}, panel->settingsRow()->rect().center());
    // Read straight after the click, with no event processing between, so the click itself must
    // have made the window.
    QWidget* settings = app.settingsWindow();
    ASSERT_NE(settings, nullptr);
    // The desktop gives the focus back to the window that had it before the menu.
    panel->hide();
    canvas.activateWindow();
    // The test never activates Settings itself, so bringing it back in front of the canvas is left
    // to the application.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == settings; }))
        << "Settings is brought to the front once more";

    QTest::keyClick(settings->windowHandle(), Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(canvas.isVisible()) << "Ctrl+W closed Settings, not the canvas";

    // The desktop activates the window that is left; the first press acts.
    canvas.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &canvas; }));
    QTest::keyClick(canvas.windowHandle(), Qt::Key_2, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(CanvasState::shared().content(), CanvasState::Content::facts);
    // Keeps the facts page from leaking into later tests. An earlier failed ASSERT skips this
    // line, which is why the test also resets the state before it starts.
    CanvasState::shared().reset();
}

} // namespace
} // namespace orvane
