#pragma once

#include <QPointer>
#include <QString>

class QWidget;

namespace orvane {

// Keeps the keyboard in a panel that deletes and rebuilds its controls. Made just before the rebuild, it notes the
// control the focus is on under `root`; land(), once the new controls are in place and enabled, puts a focus that
// went with the old controls back inside the panel: on the same control if it is there again, else the default
// action, else the first empty field, else the panel itself, so the sheet's Return and Tab still reach it. A focus
// that was never in the panel stays where it is.
class RebuildFocus {
public:
    // `ring`: the control showed its keyboard focus ring where the panel knows it better than the kit does.
    explicit RebuildFocus(QWidget& root, bool ring = false);

    void land() const;

    // A panel that appears while the keyboard rests on the sheet around it (no control of the sheet has it, as when
    // the sheet has just opened) takes it: the first empty field, else the default action.
    static void takeFromSheet(QWidget& panel);

private:
    QPointer<QWidget> m_root;
    QPointer<QWidget> m_focused;
    bool m_inside = false;
    QString m_name;
    QString m_text;
    bool m_keyboard = false;
};

} // namespace orvane
