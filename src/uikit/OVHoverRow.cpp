/*
 * Draws a clickable row around one content widget and runs a stored action on click. Pointer and
 * focus events only set flags and, for the pointer, ask for a repaint; paintEvent then turns the
 * flags and the selection into a fill and a focus ring. hoveringChanged carries the hover state
 * out of the row, and showOnlyWhileHovering ties another widget's visibility to it.
 */
#include "uikit/OVHoverRow.h"

#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace orvane {

std::optional<OVColor> hoverRowFill(bool selected, bool hovering)
{
    if (selected)
        return OVPalette::rowSelectedFill();
    if (hovering)
        return OVPalette::pressedFill();
    // No colour at all lets paintEvent skip the fill, so whatever is behind the row shows through.
    return std::nullopt;
}

OVHoverRow::OVHoverRow(bool selected, std::function<void()> action, QWidget* content, QWidget* parent)
    : QAbstractButton(parent)
    , m_selected(selected)
    , m_action(std::move(action))
    , m_content(content)
{
    using namespace OVMetrics;
    // Tab focus only: clicking the row does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(int(space10), int(space8), int(space10), int(space8));
    layout->setSpacing(0);
    if (content) {
        // Clicks anywhere on the row belong to the row.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(content);
    }
    // The clicked signal also comes from the Space key, so both ways run the action; calling an
    // empty std::function would throw, hence the check.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void OVHoverRow::setContentInteractive(bool interactive)
{
    // A widget that does not want a click passes it on to its parent, so it ends at the row.
    if (m_content)
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
}

void OVHoverRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize OVHoverRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize OVHoverRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void OVHoverRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (const auto fill = hoverRowFill(m_selected, m_hovering))
        paintShape(p, rect(), OVMetrics::radius8, fill->color(), std::nullopt);
    if (m_keyboardFocus && hasFocus())
        paintFocusRing(p, rect(), OVMetrics::radius8);
}

void OVHoverRow::enterEvent(QEnterEvent* event)
{
    // Set before the signal goes out, so a slot that reads isHovering() sees the new state.
    m_hovering = true;
    update();
    emit hoveringChanged(true);
    QAbstractButton::enterEvent(event);
}

void OVHoverRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    emit hoveringChanged(false);
    QAbstractButton::leaveEvent(event);
}

void OVHoverRow::focusInEvent(QFocusEvent* event)
{
    // Kept from the moment focus arrives, because paintEvent has no access to the reason.
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void OVHoverRow::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void showOnlyWhileHovering(OVHoverRow& row, QWidget& control, bool keepsItsPlace)
{
    // The policy is changed before the first setVisible, so a control that starts hidden already
    // keeps or gives up its place.
    QSizePolicy policy = control.sizePolicy();
    policy.setRetainSizeWhenHidden(keepsItsPlace);
    control.setSizePolicy(policy);
    // A hidden widget is skipped when Qt looks for the one under the pointer, so its clicks go to the row.
    control.setVisible(row.isHovering());
    // With the control as receiver, Qt drops the connection when either object is destroyed.
    QObject::connect(&row, &OVHoverRow::hoveringChanged, &control, &QWidget::setVisible);
}

} // namespace orvane
