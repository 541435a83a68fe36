/*
 * Sees key presses before the widgets do and turns the canvas window's shortcuts into changes of
 * the shared canvas state. `install` puts one filter on the application, `route` picks out the
 * presses meant for that window, and `handle` chooses the action. True consumes the press; false
 * lets it go on to its receiver.
 */
#include "canvas/CanvasKeyRouter.h"

#include "canvas/CanvasState.h"
#include "foundation/text/UnicodeText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace orvane {

namespace {

// The X11 modifier bit for Caps Lock, which Qt's own modifier flags do not report.
constexpr quint32 kX11LockMask = 0x2;

class KeyMonitor final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return CanvasKeyRouter::route(watched, event); }
};

// The QPointer turns null when the application deletes the filter, so `install` can then add a new
// one.
QPointer<QObject>& installedMonitor()
{
    static QPointer<QObject> monitor;
    return monitor;
}

// The key's own character, never text(): with Control down text() holds a control character.
QString keyCharacters(int key)
{
    // Qt numbers printable keys by their Unicode value, and the special keys start at Escape.
    // Key_K, 0x4B, gives "K" and then "k"; Tab gives an empty string.
    if (key <= 0 || key >= Qt::Key_Escape)
        return {};
    const char32_t scalar = static_cast<char32_t>(key);
    return lowercased(QString::fromUcs4(&scalar, 1));
}

} // namespace

void CanvasKeyRouter::install()
{
    auto* app = QCoreApplication::instance();
    if (installedMonitor() || !app)
        return;
    // Owned by the application, so it lives as long as the process's event loop.
    auto* monitor = new KeyMonitor(app);
    app->installEventFilter(monitor);
    installedMonitor() = monitor;
}

QObject* CanvasKeyRouter::monitor()
{
    return installedMonitor().data();
}

bool CanvasKeyRouter::route(QObject* receiver, QEvent* event)
{
    // The press reaches the filter first at its QWindow; only widget deliveries count.
    if (event->type() != QEvent::KeyPress || !receiver || !receiver->isWidgetType())
        return false;
    const QWidget* window = static_cast<QWidget*>(receiver)->window();
    if (!window || window->objectName() != kCanvasWindowName)
        return false;
    auto* press = static_cast<QKeyEvent*>(event);
    // With Caps Lock on, no shortcut is taken and the press goes on to the widget.
    if (capsLockOn(press->nativeModifiers(), QGuiApplication::platformName()))
        return false;
    if (!handle(keyCharacters(press->key()), press->modifiers(), press->key(), CanvasState::shared()))
        return false;
    press->accept();
    return true;
}

bool CanvasKeyRouter::handle(const QString& characters, Qt::KeyboardModifiers modifiers, int key, CanvasState& state)
{
    // An exact match: Control+Shift+K is not a command, nor is Control with a digit from the
    // keypad, which carries a modifier of its own.
    const bool command = modifiers == Qt::ControlModifier;
    if (command && characters == u"k") {
        if (state.paletteOpen()) {
            // Closing also empties the search, so the palette does not reopen with the old query.
            state.setPaletteOpen(false);
            state.setSearchQuery(QString());
        } else {
            state.setContent(CanvasState::Content::canvas);
            state.setPaletteOpen(true);
        }
        return true;
    }
    // While the palette is open every other key belongs to it.
    if (state.paletteOpen())
        return false;
    if (command) {
        if (characters == u"1") {
            state.setContent(CanvasState::Content::canvas);
            state.setPaletteOpen(false);
        } else if (characters == u"2") {
            state.showFacts();
        } else if (characters == u"3") {
            state.showYou();
        } else if (characters == u"r") {
            state.raiseSyncRequest();
        } else if (characters == u"b") {
            state.focusBuyBar();
        } else {
            return false;
        }
        return true;
    }
    // With nothing pinned, Escape is left to the widget that has the focus.
    if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
        // The buy bar handles its own Escape.
        if (state.buyFocused() || !state.pinnedPersonId())
            return false;
        state.setPinnedPersonId(std::nullopt);
        return true;
    }
    return false;
}

bool CanvasKeyRouter::capsLockOn(quint32 nativeModifiers, QStringView platformName)
{
    // The bit has this meaning under X11 only, so other platforms always give false. Control with
    // Caps Lock is 0x6 there, and 0x6 & 0x2 is not zero.
    return platformName == u"xcb" && (nativeModifiers & kX11LockMask) != 0;
}

} // namespace orvane
