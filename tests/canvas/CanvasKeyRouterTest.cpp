/*
 * Tests the path from a key press to a change of CanvasState at two levels. The table test calls
 * handle directly with plain values and compares the changes it records with a trace. The focus
 * and typing tests install the process-wide filter, send presses through a real KeyWindow and read
 * CanvasState::shared(). That state and the filter outlive a single test, so these tests call
 * reset first and compare counters with a value read beforehand. A window takes part by its object
 * name, which is why KeyWindow asks for one.
 */
#include "canvas/CanvasKeyRouter.h"
#include "QtPrinters.h"
#include "WaitUntil.h"
#include "canvas/CanvasState.h"
#include "canvas/CanvasStateTrace.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace orvane;

namespace {

// The modifier that the handled letter and digit shortcuts carry alone; rows that add Shift, Alt,
// Meta or the keypad flag to it expect the press to pass.
constexpr auto kCommand = Qt::ControlModifier;

// Sets a query and a pin as well, so a row can show what closing touches: Ctrl+K then traces
// paletteOpen and searchQuery, and the absent pinnedPersonId means the pin survived.
void openPalette(CanvasState& s)
{
    s.setPaletteOpen(true);
    s.setSearchQuery(QStringLiteral("an"));
    s.setPinnedPersonId(QStringLiteral("p1"));
}

// Leaves the palette closed and the buy bar unfocused, the state in which a plain Escape unpins.
void pinned(CanvasState& s)
{
    s.setPinnedPersonId(QStringLiteral("p1"));
}

// A top-level window with a line edit and a button, shown and active.
struct KeyWindow {
    std::unique_ptr<QWidget> window;
    // Both children belong to the window through Qt's parent link, so these pointers are valid
    // just as long as it is.
    QLineEdit* edit = nullptr;
    QPushButton* button = nullptr;

    explicit KeyWindow(const QString& name, QWidget* parent = nullptr)
    {
        // A plain QWidget with a parent would be embedded in it; a QDialog stays a window of its
        // own. The parent would also delete the dialog, so a KeyWindow with a parent has to be
        // destroyed before that parent, as the inner block of its test ensures.
        window.reset(parent ? new QDialog(parent) : new QWidget);
        window->setObjectName(name);
        auto* layout = new QVBoxLayout(window.get());
        edit = new QLineEdit(window.get());
        button = new QPushButton(QStringLiteral("Go"), window.get());
        button->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(edit);
        layout->addWidget(button);
        window->show();
        window->activateWindow();
        // Activation can arrive later than the call, and setFocus takes effect only in the active
        // window, so the constructor waits here. It uses EXPECT because an ASSERT returns from its
        // function, which a constructor does not allow.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
    }

    ~KeyWindow() { window->hide(); }

    // A press as the window system delivers it: to the window, then to its focus widget.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Goes to the QWindow, which exists once the widget has been shown. Sending to the line
        // edit directly would skip the first of the two deliveries, and a press counted twice
        // would go unnoticed.
        QTest::keyClick(window->windowHandle(), key, modifiers);
    }
};

} // namespace

// The trace of a row holds what the press changed and leaves out what its setup did: openPalette
// opens the palette, yet the closing row expects just paletteOpen=false and the emptied query. An
// empty trace with handled false means the press goes on with the state untouched.
TEST(CanvasKeyRouter, HandleAppliesTheShortcutTable)
{
    const struct {
        const char* name;
        std::function<void(CanvasState&)> setup;
        QString characters;
        Qt::KeyboardModifiers modifiers;
        int key;
        bool handled;
        QStringList trace;
    } cases[] = {
        {"Ctrl+K from the facts page shows the canvas and opens the palette",
         [](CanvasState& s) { s.showFacts(); },
         "k",
         kCommand,
         Qt::Key_K,
         true,
         {"content=canvas", "paletteOpen=true"}},
        {"Ctrl+K again closes the palette and empties the query",
         openPalette,
         "k",
         kCommand,
         Qt::Key_K,
         true,
         {"paletteOpen=false", "searchQuery="}},
        {"Ctrl+K while the buy bar is focused still toggles",
         [](CanvasState& s) { s.setBuyFocused(true); },
         "k",
         kCommand,
         Qt::Key_K,
         true,
         {"paletteOpen=true"}},
        {"palette open: Ctrl+1 passes", openPalette, "1", kCommand, Qt::Key_1, false, {}},
        {"palette open: Ctrl+R passes", openPalette, "r", kCommand, Qt::Key_R, false, {}},
        {"palette open: Ctrl+B passes", openPalette, "b", kCommand, Qt::Key_B, false, {}},
        {"palette open: Escape passes and keeps the pin", openPalette, "", Qt::NoModifier, Qt::Key_Escape, false, {}},
        {"Ctrl+1 keeps the drawer open",
         [](CanvasState& s) { s.show(CanvasState::Content::you, true); },
         "1",
         kCommand,
         Qt::Key_1,
         true,
         {"content=canvas"}},
        {"Ctrl+2 closes the drawer",
         [](CanvasState& s) { s.openPurchases(); },
         "2",
         kCommand,
         Qt::Key_2,
         true,
         {"content=facts", "purchasesOpen=false"}},
        {"Ctrl+3 closes the drawer",
         [](CanvasState& s) { s.openPurchases(); },
         "3",
         kCommand,
         Qt::Key_3,
         true,
         {"content=you", "purchasesOpen=false"}},
        {"Ctrl+R asks for a sync", {}, "r", kCommand, Qt::Key_R, true, {"syncRequest=1"}},
        {"Ctrl+B asks for the focus even when the buy bar has it",
         [](CanvasState& s) { s.setBuyFocused(true); },
         "b",
         kCommand,
         Qt::Key_B,
         true,
         {"buyFocusRequest=1"}},
        {"Ctrl+Shift+K passes", {}, "k", kCommand | Qt::ShiftModifier, Qt::Key_K, false, {}},
        {"Ctrl+Alt+1 passes", {}, "1", kCommand | Qt::AltModifier, Qt::Key_1, false, {}},
        {"Ctrl+Meta+R passes", {}, "r", kCommand | Qt::MetaModifier, Qt::Key_R, false, {}},
        {"Ctrl with a keypad digit passes", {}, "2", kCommand | Qt::KeypadModifier, Qt::Key_2, false, {}},
        {"Shift+Escape passes and keeps the pin", pinned, "", Qt::ShiftModifier, Qt::Key_Escape, false, {}},
        {"Escape unpins", pinned, "", Qt::NoModifier, Qt::Key_Escape, true, {"pinnedPersonId=none"}},
        {"Escape while the buy bar is focused keeps the pin",
         [](CanvasState& s) {
             // The pin is needed for the row to prove anything: with nobody pinned, Escape passes
             // anyway, whether or not the buy bar has the focus.
             pinned(s);
             s.setBuyFocused(true);
         },
         "",
         Qt::NoModifier,
         Qt::Key_Escape,
         false,
         {}},
        {"Escape with nobody pinned passes", {}, "", Qt::NoModifier, Qt::Key_Escape, false, {}},
        {"Ctrl with no characters passes", {}, "", kCommand, Qt::Key_Control, false, {}},
        {"Ctrl with two characters passes", {}, "rb", kCommand, Qt::Key_R, false, {}},
        {"a plain letter passes", {}, "k", Qt::NoModifier, Qt::Key_K, false, {}},
        {"Return passes", pinned, "", Qt::NoModifier, Qt::Key_Return, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so a press that never ran fails the check
        // below.
        bool handled = !c.handled;
        const auto press = [&](CanvasState& s) {
            handled = CanvasKeyRouter::handle(c.characters, c.modifiers, c.key, s);
        };
        // Has to come before the check of handled, since changesOf is what runs the press. Rows
        // with {} hand it an empty std::function as setup, which must not be called.
        EXPECT_EQ(test::changesOf(c.setup, press), c.trace);
        EXPECT_EQ(handled, c.handled);
    }
}

// 0x6 is 0x4 with 0x2 added, so it reads as on, while 0x4 alone reads as off. The same 0x2 under
// another platform name is off, because the bit has this meaning for xcb alone.
TEST(CanvasKeyRouter, CapsLockIsReadFromTheX11LockBitOnly)
{
    EXPECT_TRUE(CanvasKeyRouter::capsLockOn(0x2, u"xcb"));
    EXPECT_TRUE(CanvasKeyRouter::capsLockOn(0x6, u"xcb"));
    EXPECT_FALSE(CanvasKeyRouter::capsLockOn(0x4, u"xcb"));
    EXPECT_FALSE(CanvasKeyRouter::capsLockOn(0x2, u"offscreen"));
}

TEST(CanvasKeyRouter, InstallAddsOneFilterForTheProcess)
{
    CanvasKeyRouter::install();
    QObject* first = CanvasKeyRouter::monitor();
    ASSERT_NE(first, nullptr);
    CanvasKeyRouter::install();
    EXPECT_EQ(CanvasKeyRouter::monitor(), first);
    // The application as parent means Qt deletes the filter together with it.
    EXPECT_EQ(first->parent(), QCoreApplication::instance());
}

TEST(CanvasKeyRouter, CtrlRSyncsOnceWhereverTheFocusIs)
{
    CanvasKeyRouter::install();
    // The second install is deliberate: a second filter would raise the counter by two for one
    // press.
    CanvasKeyRouter::install();
    CanvasState& state = CanvasState::shared();
    state.reset();
    KeyWindow canvas(QStringLiteral("orvane.canvas"));
    const struct {
        const char* name;
        std::function<void()> focus;
    } cases[] = {
        {"line edit", [&] { canvas.edit->setFocus(); }},
        {"button", [&] { canvas.button->setFocus(); }},
        {"no widget",
         [&] {
             // Nothing may have the focus, in which case focusWidget returns null.
             if (QWidget* focused = QApplication::focusWidget())
                 focused->clearFocus();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.focus();
        const qint64 before = state.syncRequest();
        canvas.press(Qt::Key_R, kCommand);
        EXPECT_EQ(state.syncRequest(), before + 1);
    }
    // Confirms that the last row really pressed with no focus widget, so the window's own delivery
    // was enough to sync.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST(CanvasKeyRouter, PressesOfOtherWindowsPassUntouched)
{
    CanvasKeyRouter::install();
    CanvasState& state = CanvasState::shared();
    state.reset();
    KeyWindow canvas(QStringLiteral("orvane.canvas"));
    const qint64 before = state.syncRequest();
    {
        KeyWindow settings(QStringLiteral("orvane.settings"));
        settings.edit->setFocus();
        settings.press(Qt::Key_R, kCommand);
        settings.press(Qt::Key_K, kCommand);
    }
    {
        // The person sheet is a dialog of the canvas window: a window of its own.
        KeyWindow sheet(QStringLiteral("orvane.sheet"), canvas.window.get());
        // The canvas is the sheet's parent, so a router that climbed the parent chain to find the
        // canvas name would sync here.
        ASSERT_EQ(sheet.window->parentWidget(), canvas.window.get());
        sheet.edit->setFocus();
        sheet.press(Qt::Key_R, kCommand);
        sheet.button->setFocus();
        sheet.press(Qt::Key_K, kCommand);
    }
    EXPECT_EQ(state.syncRequest(), before);
    EXPECT_FALSE(state.paletteOpen());
}

TEST(CanvasKeyRouter, TypingReachesTheLineEditOnceAndHandledPressesNever)
{
    CanvasKeyRouter::install();
    CanvasState& state = CanvasState::shared();
    state.reset();
    KeyWindow canvas(QStringLiteral("orvane.canvas"));
    canvas.edit->setFocus();
    canvas.press(Qt::Key_A);
    canvas.press(Qt::Key_B);
    // Letters pass through the filter to the editor; a press delivered twice would give "aabb".
    EXPECT_EQ(canvas.edit->text(), "ab");

    // Ctrl+K would cut to the end of the line in the editor; the router takes it first.
    canvas.edit->setCursorPosition(0);
    canvas.press(Qt::Key_K, kCommand);
    EXPECT_TRUE(state.paletteOpen());
    // With the cursor at 0, the editor's cut would have removed both letters, so the unchanged
    // text shows that the press never got there.
    EXPECT_EQ(canvas.edit->text(), "ab");
    canvas.press(Qt::Key_K, kCommand);
    EXPECT_FALSE(state.paletteOpen());
}
