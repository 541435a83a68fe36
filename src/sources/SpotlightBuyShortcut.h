#pragma once

#include "platform/DesktopBuyShortcut.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

// The "Buy with Nembry" shortcut in this desktop's own terms: a KRunner entry on KDE Plasma ("buy <text>" opens the
// app's buy command with the text), a custom keyboard shortcut on GNOME (it opens "What do you want to buy?"), and on
// other desktops the steps to bind a key by hand.
class SpotlightBuyShortcut {
public:
    SpotlightBuyShortcut() = delete;

    using Desktop = DesktopBuyShortcut::Desktop;

    // What the Sources row says for a desktop.
    struct Card {
        QString title;
        QString detail;
        QString button;
        bool operator==(const Card&) const = default;
    };
    static Card card(Desktop desktop);

    // Why an install did not happen, as a sentence the user can act on.
    struct Failure {
        QString sentence;
        QString description() const { return sentence; }
    };

    // What an install did, as a sentence that says how to use it.
    using Completion = std::function<void(std::expected<QString, Failure>)>;

    struct InstallOptions {
        std::optional<Desktop> desktop; // this session's when absent
        QString runnerFilePath;         // the user's KRunner folder when empty
        QString activationFilePath;     // the session bus's folder of the user's services when empty
        QString executable;             // this program when empty
    };

    // Adds the shortcut for the desktop; on KDE Plasma also lets the session bus start the app when KRunner asks
    // while it is not running. `completion` runs exactly once, in a later turn of the calling thread's event loop.
    // A desktop without a shortcut the app can add fails with the reason, for the manual steps.
    static void install(Completion completion);
    static void install(Completion completion, InstallOptions options);

    // For the user to add the shortcut by hand.
    static const QString& manualInstructions();
};

} // namespace orvane
