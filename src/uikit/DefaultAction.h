#pragma once

#include <Qt>

class QAbstractButton;
class QWidget;

namespace orvane {

// A sheet's default action: the button Return (and Enter) presses wherever the focus is in the sheet, as the
// desktop's dialogs do. A panel marks its own default button; the sheet around it binds the keys once, so two panels
// of one sheet never bind Return twice (which would leave the keys to neither).
void markDefaultAction(QAbstractButton& button);

// The marked button Return presses under `root`: the one shown and enabled, or, of several, the one with the focus,
// else the last one made. Null when there is none.
QAbstractButton* currentDefaultAction(QWidget& root);

// Return and Enter press currentDefaultAction(root) once per key press; `context` says where the keys count (the
// window for a sheet of its own, the widget and its children for a sheet laid over a window).
void bindDefaultActionKeys(QWidget& root, Qt::ShortcutContext context = Qt::WindowShortcut);

} // namespace orvane
