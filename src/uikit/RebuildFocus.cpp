#include "uikit/RebuildFocus.h"

#include "uikit/DefaultAction.h"
#include "uikit/OVButtonStyles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QWidget>

namespace orvane {

namespace {

// Where a focus parked on a panel between rebuilds came from, so the next rebuild can carry it on.
const char* const kParkedName = "orvane.parkedFocus.name";
const char* const kParkedText = "orvane.parkedFocus.text";
const char* const kParkedKeyboard = "orvane.parkedFocus.keyboard";

bool takesFocus(const QWidget& widget, const QWidget& root)
{
    return widget.isVisibleTo(&root) && widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus);
}

// A keyboard user's focus: a text entry (typing is keyboard use), or a control drawn with its focus ring.
bool showsKeyboardFocus(const QWidget& widget)
{
    if (widget.testAttribute(Qt::WA_InputMethodEnabled))
        return true;
    const auto* button = qobject_cast<const OVButton*>(&widget);
    return button && button->currentLook().focusRing;
}

QWidget* sameControl(QWidget& root, const QString& name, const QString& text)
{
    if (name.isEmpty() && text.isEmpty())
        return nullptr;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        const bool same = name.isEmpty() ? button && button->text() == text : widget->objectName() == name;
        if (same && takesFocus(*widget, root))
            return widget;
    }
    return nullptr;
}

QWidget* firstEmptyField(QWidget& root)
{
    for (QWidget* widget = root.nextInFocusChain(); widget && widget != &root; widget = widget->nextInFocusChain()) {
        const auto* field = qobject_cast<QLineEdit*>(widget);
        if (field && root.isAncestorOf(field) && takesFocus(*field, root) && !field->isReadOnly()
            && field->text().trimmed().isEmpty())
            return widget;
    }
    return nullptr;
}

// Controls just put into a layout are shown one turn later; until then they count as hidden and cannot take the
// focus. Shows them now, as that turn would: those not hidden on purpose, under a shown parent.
void showPlacedControls(QWidget& parent)
{
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        if (child->isVisible())
            showPlacedControls(*child);
        else if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->show();
    }
}

// Once, when the panel is next shown: takes the keyboard from the sheet then.
class TakeOnShow : public QObject {
public:
    explicit TakeOnShow(QWidget& panel)
        : QObject(&panel)
    {
        panel.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* panel = static_cast<QWidget*>(watched);
            panel->removeEventFilter(this);
            deleteLater();
            RebuildFocus::takeFromSheet(*panel);
        }
        return false;
    }
};

} // namespace

RebuildFocus::RebuildFocus(QWidget& root, bool ring)
    : m_root(&root)
{
    QWidget* focused = QApplication::focusWidget();
    m_inside = focused && (focused == &root || root.isAncestorOf(focused));
    if (!m_inside)
        return;
    m_focused = focused;
    if (focused == &root) {
        m_name = root.property(kParkedName).toString();
        m_text = root.property(kParkedText).toString();
        m_keyboard = root.property(kParkedKeyboard).toBool();
        return;
    }
    const auto* button = qobject_cast<QAbstractButton*>(focused);
    m_name = focused->objectName();
    m_text = button ? button->text() : QString();
    m_keyboard = ring || showsKeyboardFocus(*focused);
}

void RebuildFocus::land() const
{
    if (!m_inside || !m_root)
        return;
    // The control kept its focus through the rebuild: nothing to mend.
    if (m_focused && m_focused != m_root && m_focused->hasFocus())
        return;
    QWidget& root = *m_root;
    if (root.isVisible())
        showPlacedControls(root);
    QWidget* target = sameControl(root, m_name, m_text);
    if (!target)
        target = currentDefaultAction(root);
    if (!target)
        target = firstEmptyField(root);
    if (target && target->isVisible()) {
        target->setFocus(m_keyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
        return;
    }
    // Nothing here takes the focus yet (a busy step): the panel holds it, or the nearest shown panel around it, until
    // the next rebuild gives it to a control.
    QWidget* holder = &root;
    while (holder && !holder->isWindow() && !holder->isVisible())
        holder = holder->parentWidget();
    if (!holder)
        return;
    holder->setProperty(kParkedName, m_name);
    holder->setProperty(kParkedText, m_text);
    holder->setProperty(kParkedKeyboard, m_keyboard);
    holder->setFocus(Qt::OtherFocusReason);
}

void RebuildFocus::takeFromSheet(QWidget& panel)
{
    // A panel placed into a shown sheet is shown a turn or more later; its controls can take the focus from then on.
    if (!panel.isVisible()) {
        new TakeOnShow(panel);
        return;
    }
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !focused->isAncestorOf(&panel))
        return;
    showPlacedControls(panel);
    QWidget* target = firstEmptyField(panel);
    if (!target)
        target = currentDefaultAction(panel);
    if (target && target->isVisible())
        target->setFocus(Qt::OtherFocusReason);
}

} // namespace orvane
