/*
 * Marks buttons with a dynamic property and looks the marked one up at the moment a key is
 * pressed. Buttons added, hidden or disabled after the keys were bound are therefore taken into
 * account.
 */
#include "uikit/DefaultAction.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace orvane {

namespace {

const char* const kDefaultAction = "orvane.defaultAction";

} // namespace

void markDefaultAction(QAbstractButton& button)
{
    button.setProperty(kDefaultAction, true);
}

QAbstractButton* currentDefaultAction(QWidget& root)
{
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        // Visibility is judged relative to `root`, so a button counts even while `root` itself is
        // not shown yet.
        if (!button->property(kDefaultAction).toBool() || !button->isVisibleTo(&root) || !button->isEnabled())
            continue;
        if (button->hasFocus())
            return button;
        chosen = button;
    }
    return chosen;
}

void bindDefaultActionKeys(QWidget& root, Qt::ShortcutContext context)
{
    // Qt reports the main Return key and the keypad's Enter as different keys, so each gets a
    // shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), &root);
        shortcut->setContext(context);
        // Held down, the key repeats: only its first press acts.
        shortcut->setAutoRepeat(false);
        QObject::connect(shortcut, &QShortcut::activated, &root, [root = &root] {
            if (QAbstractButton* button = currentDefaultAction(*root))
                button->click();
        });
    }
}

} // namespace orvane
