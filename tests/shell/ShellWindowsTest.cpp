/*
 * Opens the application's windows through a delegate made by TracedShell and checks how each is
 * sized, titled, reused and closed, and what that does to the activation policy. Delayed steps run
 * on the shell's scheduler, which a test moves by hand with advance(), so limits of 500 ms and 100
 * ms are checked to the millisecond without real waiting. AppearanceController, ActivationPolicy
 * and CanvasState are shared by the whole process, so a test that sets the appearance or the
 * canvas state puts it back. Each test declares NoWindowsLeft first, so it is destroyed last,
 * after the delegate and the shell.
 */
#include "CapturingLog.h"
#include "LaunchTestSupport.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "canvas/CanvasState.h"
#include "canvas/CanvasStateTrace.h"
#include "engine/EngineClient.h"
#include "platform/gui/WindowPlacement.h"
#include "shell/SettingsWindow.h"
#include "uikit/AppAppearance.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <QWindow>

#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Closes every top-level window a test left behind so the next one starts without windows.
struct NoWindowsLeft {
    // Hides and does not delete, since a widget found here may still have an owner.
    // topLevelWidgets() returns its own list, so hiding cannot disturb the loop.
    ~NoWindowsLeft()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->hide();
    }
};

} // namespace

TEST(ShellWindows, ShowGraphTwiceKeepsOneWindowAndRestoresAMinimisedOne)
{
    NoWindowsLeft cleanup;
    TracedShell shell;
    auto delegate = shell.makeDelegate();
    delegate->showGraph();
    QWidget* first = delegate->graphWindow();
    // A fatal check, because the lines below dereference the pointer.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Nembry");
    EXPECT_EQ(first->objectName(), "orvane.canvas");
    EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicy::Policy::regular);

    delegate->showGraph();
    EXPECT_EQ(delegate->graphWindow(), first);

    // Qt counts a minimised window as visible, so isVisible() alone would not show that the window
    // came back; isMinimized() has to be checked too.
    first->setWindowState(Qt::WindowMinimized);
    delegate->showGraphWindow();
    EXPECT_EQ(delegate->graphWindow(), first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());
}

TEST(ShellWindows, CanvasBackgroundFollowsTheAppearance)
{
    NoWindowsLeft cleanup;
    AppearanceController& appearance = AppearanceController::shared();
    // A destructor restores the choice even when a fatal check leaves the test early; otherwise
    // the next test would inherit the light or dark choice.
    struct RestoreAppearance {
        ~RestoreAppearance() { AppearanceController::shared().setChoice(AppAppearance::system); }
    } restore;
    // Chosen before the window exists, so the first colour check covers creation and the second
    // one the change of an open window.
    appearance.setChoice(AppAppearance::light);
    TracedShell shell;
    auto delegate = shell.makeDelegate();
    delegate->showGraph();
    QWidget* window = delegate->graphWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->palette().color(QPalette::Window).rgb(), QColor(0xF3EFE7).rgb());

    // No events are processed before the next check: the palette must be right by the time
    // setChoice() returns.
    appearance.setChoice(AppAppearance::dark);
    EXPECT_EQ(window->palette().color(QPalette::Window).rgb(), QColor(0x0B0B0C).rgb());
}

TEST(ShellWindows, CanvasSizeTable)
{
    NoWindowsLeft cleanup;
    struct Row {
        std::optional<QSize> screen;
        QSize expected;
    };
    // A known screen takes 40 off each side, within limits: 1200x700 gives 1160x660. 1000x600
    // would give 960x560, so the minimum of 1040x640 wins even though it is larger than the
    // screen. 2560x1440 stops at the default of 1280x780, which is also used when no screen is
    // known.
    const Row rows[] = {
        {QSize(1200, 700), QSize(1160, 660)},
        {QSize(1000, 600), QSize(1040, 640)},
        {std::nullopt, QSize(1280, 780)},
        {QSize(2560, 1440), QSize(1280, 780)},
    };
    for (const Row& row : rows) {
        // A new shell for each row, because a delegate that already has a graph window would show
        // that one again with its old size.
        TracedShell shell;
        shell.screen = row.screen;
        auto delegate = shell.makeDelegate();
        delegate->showGraphWindow();
        ASSERT_NE(delegate->graphWindow(), nullptr);
        EXPECT_EQ(delegate->graphWindow()->size(), row.expected);
        EXPECT_EQ(delegate->graphWindow()->minimumSize(), QSize(1040, 640));
    }
}

TEST(ShellWindows, WizardFloatsForHalfASecondAndIsReusedWhileVisible)
{
    NoWindowsLeft cleanup;
    TracedShell shell;
    auto delegate = shell.makeDelegate();
    // Capturing starts before the wizard opens, so the "creating" line is caught.
    CapturingLog log;
    delegate->showOnboarding();
    QWidget* wizard = delegate->onboardingWindow();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->windowTitle(), "Nembry Setup");
    EXPECT_EQ(wizard->size(), QSize(560, 640));
    EXPECT_TRUE(wizard->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(log.contains("[Orvane] showOnboarding: creating new wizard window"));

    // The level goes back in place: the set-up inside never sees itself hidden and shown again, which it would take
    // for being closed and reopened (a sign-in in flight dropped, its steps routed anew).
    ASSERT_TRUE(shell.wizardContent);
    // Counts without interfering: returning false lets each event go on to the wizard's content.
    struct HideShowCount : QObject {
        int events = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
                ++events;
            return false;
        }
    } hideShow;
    // Installed after the wizard is on screen, so its first show is not counted.
    shell.wizardContent->installEventFilter(&hideShow);
    // 499 ms and then 1 ms pin the change to exactly 500 ms.
    shell.scheduler->advance(499ms);
    EXPECT_TRUE(wizard->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    shell.scheduler->advance(1ms);
    EXPECT_FALSE(wizard->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The widget and its native window each hold their own flags, so both are checked.
    // QWidget::setWindowFlags() hides a visible window, and going that way would show up in the
    // event count.
    ASSERT_TRUE(wizard->windowHandle());
    EXPECT_FALSE(wizard->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(hideShow.events, 0);
    shell.wizardContent->removeEventFilter(&hideShow);

    delegate->showOnboarding();
    EXPECT_EQ(delegate->onboardingWindow(), wizard);
    EXPECT_TRUE(log.contains("[Orvane] showOnboarding: reusing existing window"));

    // A hidden wizard is replaced.
    wizard->hide();
    delegate->showOnboarding();
    EXPECT_NE(delegate->onboardingWindow(), nullptr);
    // The old address is only compared; nothing reads through it once the wizard has been
    // replaced.
    EXPECT_NE(delegate->onboardingWindow(), wizard);
}

TEST(ShellWindows, WizardCompletionMarksOnboardedAndOpensNothingElse)
{
    NoWindowsLeft cleanup;
    TracedShell shell;
    auto delegate = shell.makeDelegate();
    delegate->showOnboarding();
    ASSERT_TRUE(shell.wizardCompletion);
    CapturingLog log;
    // Stands in for the user finishing the set-up. The scheduler is not advanced afterwards, so
    // the wizard must be gone when the callback returns.
    shell.wizardCompletion();
    EXPECT_TRUE(delegate->hasCompletedOnboarding());
    EXPECT_EQ(delegate->onboardingWindow(), nullptr);
    EXPECT_EQ(delegate->graphWindow(), nullptr);
    EXPECT_TRUE(log.systemLines().contains("[Orvane] Setup wizard completed"));
}

TEST(ShellWindows, ClosingTheLastTitledWindowMakesAnAccessoryATenthLater)
{
    NoWindowsLeft cleanup;
    TracedShell shell;
    auto delegate = shell.makeDelegate();
    // Needed before the closes below, which are expected to be noticed without any further call to
    // the delegate.
    delegate->installWindowObservers();
    delegate->showGraph();
    delegate->showOnboarding();
    ASSERT_EQ(ActivationPolicy::shared().current(), ActivationPolicy::Policy::regular);

    delegate->graphWindow()->close();
    // The full delay passes here and the policy still holds, because the visible wizard counts as
    // a titled window.
    shell.scheduler->advance(100ms);
    EXPECT_EQ(delegate->graphWindow(), nullptr);                                        // forgotten
    EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicy::Policy::regular); // wizard still open

    delegate->onboardingWindow()->close();
    // One millisecond short of the delay: the policy must not change early.
    shell.scheduler->advance(99ms);
    EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicy::Policy::regular);
    shell.scheduler->advance(1ms);
    EXPECT_EQ(delegate->onboardingWindow(), nullptr);
    EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicy::Policy::accessory);
}

TEST(ShellWindows, PanelHostAloneNeverMakesItRegular)
{
    NoWindowsLeft cleanup;
    TracedShell shell;
    auto delegate = shell.makeDelegate();
    QWidget panel;
    panel.setWindowTitle("Nembry");
    // The panel has a title like an ordinary window, so this mark is what keeps it from counting.
    markAsMenuBarWindow(&panel);
    panel.show();
    delegate->updateActivationPolicy();
    EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicy::Policy::accessory);

    // Made by the test and not by the delegate: the policy depends on the application's visible
    // windows, whoever opened them.
    QWidget other;
    other.setWindowTitle("Settings");
    other.show();
    // The counter is shared and keeps earlier activations, so only the difference of one is
    // meaningful.
    const int activations = ActivationPolicy::shared().activationCount();
    delegate->updateActivationPolicy();
    EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicy::Policy::regular);
    EXPECT_EQ(ActivationPolicy::shared().activationCount(), activations + 1);
}

TEST(ShellWindows, ReconnectAndPurchasesSetTheCanvasState)
{
    NoWindowsLeft cleanup;
    TracedShell shell;
    auto delegate = shell.makeDelegate();
    CanvasState& state = CanvasState::shared();
    state.reset();
    // The lens, the content and the palette all start away from their targets, so each has a
    // change to record.
    state.setContent(CanvasState::Content::you);
    state.setLens(CanvasLens::quiet);
    state.setPaletteOpen(true);
    {
        // The inner scope ends this trace before the second half edits the same shared state.
        test::CanvasStateTrace trace(state);
        delegate->showReconnect();
        EXPECT_EQ(trace.changes, QStringList({"lens=fading", "content=canvas", "paletteOpen=false"}));
    }
    EXPECT_NE(delegate->graphWindow(), nullptr);

    // The show-purchases command makes exactly the changes of openPurchases().
    const auto onFactsWithPalette = [](CanvasState& s) {
        s.setContent(CanvasState::Content::facts);
        s.setPaletteOpen(true);
        s.setPurchasesOpen(false);
    };
    CanvasState own;
    onFactsWithPalette(own);
    onFactsWithPalette(state);
    // Both traces start after the set-up, so they hold only what the two commands change.
    test::CanvasStateTrace opened(own);
    test::CanvasStateTrace shown(state);
    own.openPurchases();
    delegate->showPurchases();
    EXPECT_EQ(shown.changes, opened.changes);
    // The literal list is needed as well, since two empty traces would also be equal.
    EXPECT_EQ(shown.changes, QStringList({"content=canvas", "purchasesOpen=true", "paletteOpen=false"}));
    state.reset();
}

// Each window of the application under the three keys, pressed on the shown, active window: Ctrl+W closes it,
// Ctrl+Q quits from it, and Escape closes only a window that has no other use for it.
TEST(ShellWindows, KeysOfEveryWindow)
{
    NoWindowsLeft cleanup;
    TempHome home;
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    // One way to open a window. escapeCloses also marks the settings window below as the one the
    // test must delete.
    struct Window {
        const char* name;
        std::function<QWidget*(AppDelegate&)> open;
        bool escapeCloses;
    };
    const Window windows[] = {
        {"canvas",
         [](AppDelegate& delegate) {
             delegate.showGraph();
             return delegate.graphWindow();
         },
         false},
        {"setup wizard",
         [](AppDelegate& delegate) {
             delegate.showOnboarding();
             return delegate.onboardingWindow();
         },
         false},
        {"settings",
         [&engine](AppDelegate& delegate) {
             QWidget* window = makeSettingsWindow(engine, &delegate);
             presentWindow(window);
             return window;
         },
         true},
    };
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier},
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
    };
    for (const Window& window : windows) {
        // Nine combinations, each with its own shell, so a quit recorded for one key cannot count
        // for another.
        for (const Key& key : keys) {
            SCOPED_TRACE(std::string(window.name) + " " + key.name);
            TracedShell shell;
            auto delegate = shell.makeDelegate();
            // A QPointer turns null if the window is deleted, which lets the check after the key
            // press tell a hidden window from a destroyed one.
            QPointer<QWidget> shown = window.open(*delegate);
            ASSERT_NE(shown, nullptr);
            // The settings window has no owner that deletes it.
            const std::unique_ptr<QWidget> owned(window.escapeCloses ? shown.data() : nullptr);
            shown->activateWindow();
            ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == shown; }));

            // Sent to the native window, so the key takes Qt's usual route through shortcuts and
            // the focused widget.
            QTest::keyClick(shown->windowHandle(), key.key, key.modifiers);
            QCoreApplication::processEvents();

            const bool quits = key.key == Qt::Key_Q;
            // Escape on the canvas closes nothing, while on the settings window it does. Ctrl+Q
            // leaves the window visible, because the shell only records the quit.
            const bool closes = key.key == Qt::Key_W || (key.key == Qt::Key_Escape && window.escapeCloses);
            EXPECT_EQ(shell.trace.count(QStringLiteral("quit")), quits ? 1 : 0);
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->isVisible(), !closes);
            // NoWindowsLeft runs only at the end of the test, so each round hides its own window
            // before the next one waits to become active.
            shown->hide();
        }
    }
}
