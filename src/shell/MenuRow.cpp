/*
 * Lays out a button as a title with an optional shortcut text at the far end, and paints a rounded
 * fill behind them while the pointer is inside. Entering and leaving set the hover flag and ask
 * for a repaint, and the paint event turns that flag into a look. Pressing has no look of its own.
 */
#include "shell/MenuRow.h"

#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"

#include <QHBoxLayout>
#include <QPainter>

namespace orvane {

MenuRowLook menuRowLook(bool hovering)
{
    MenuRowLook look;
    look.radius = OVMetrics::radius8;
    if (hovering)
        look.fill = OVPalette::pressedFill();
    return look;
}

MenuRow::MenuRow(const QString& title, const std::optional<QString>& shortcut, QWidget* parent)
    : QAbstractButton(parent)
    , m_shortcut(shortcut)
{
    using namespace OVMetrics;
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(int(space8), int(space6), int(space8), int(space6));
    auto* titleLabel = new OVLabel(title, OVFonts::body(), OVPalette::ink(), this);
    // Lets the pointer through, so that a press on the text lands on the row.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(titleLabel);
    // Takes up the spare width, which pushes the shortcut to the trailing edge.
    layout->addStretch(1);
    if (shortcut) {
        auto* key = new OVLabel(*shortcut, OVFonts::mono(11, FontWeight::regular), OVPalette::inkMuted(), this);
        key->setAttribute(Qt::WA_TransparentForMouseEvents);
        key->setObjectName(QStringLiteral("shortcut"));
        layout->addWidget(key);
    }
}

QSize MenuRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize MenuRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void MenuRow::paintEvent(QPaintEvent*)
{
    // The labels are child widgets and paint after the row, so the fill ends up behind the text.
    const MenuRowLook current = look();
    if (!current.fill)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(rect(), current.radius), current.fill->color());
}

void MenuRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace orvane
