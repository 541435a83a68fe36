#pragma once

// Picks from a tool button's pop-up menu with real clicks (header-only: the support library links no widgets of
// the app).

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace orvane {

// Clicks `button`, whose menu pops up at once and runs a loop of its own, then clicks the enabled entry titled
// `title` from inside that loop. False when the menu did not open or had no such entry (it is closed then).
inline bool clickMenuEntry(QToolButton* button, const QString& title)
{
    bool picked = false;
    // A local timer, so a menu that never opens leaves nothing behind that could fire later.
    QTimer inside;
    inside.setSingleShot(true);
    QObject::connect(&inside, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == title && action->isEnabled()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                picked = true;
                return;
            }
        }
        menu->close();
    });
    inside.start(0);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    inside.stop();
    return picked;
}

} // namespace orvane
