#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <Qt>

class QEvent;
class QObject;

namespace orvane {

class CanvasState;

// The canvas window's object name: the key router and the refresh controller know the window by it.
inline constexpr QLatin1StringView kCanvasWindowName("orvane.canvas");

// The canvas window's keyboard shortcuts: one application-wide event filter that sees each key
// press before the focused control does, acts when the press belongs to the canvas window and
// then consumes it or lets it through. Every change it makes is a change of the canvas state.
// "Command" is Control, with no other modifier. GUI thread only.
class CanvasKeyRouter {
public:
    CanvasKeyRouter() = delete;

    // Adds the filter on the first call of the process; it is never removed. Later calls change
    // nothing. The canvas window calls it each time it comes on screen.
    static void install();
    // The installed filter, or null before the first install().
    static QObject* monitor();

    // The filter's handler: true consumes the event. Acts only on a key press whose receiver is a
    // widget of the window named "orvane.canvas", against CanvasState::shared().
    static bool route(QObject* receiver, QEvent* event);

    // The shortcut table. `characters` is the lower-cased text of the key (empty for keys without
    // one), `modifiers` the press's modifiers, `key` its Qt::Key. True when handled. One press
    // reaches the filter once per widget it passes through: a handled press is consumed at the
    // first, and an unhandled one must change nothing, so no press ever acts twice.
    static bool handle(const QString& characters, Qt::KeyboardModifiers modifiers, int key, CanvasState& state);

    // Caps Lock counts as one more modifier, so it defeats every shortcut. Qt's modifiers never
    // hold it; only X11 reports it, as the Lock bit of the native modifiers. Elsewhere (the
    // offscreen platform, for one) Caps Lock is not seen and does not defeat a shortcut.
    static bool capsLockOn(quint32 nativeModifiers, QStringView platformName);
};

} // namespace orvane
