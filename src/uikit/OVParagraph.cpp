#include "uikit/OVParagraph.h"

#include "uikit/AppAppearance.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace orvane {

OVParagraph::OVParagraph(const QString& text, const QFont& font, const OVColor& color, qreal extraLineSpacing,
                         QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
    , m_extraLineSpacing(extraLineSpacing)
{
    setFont(font);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void OVParagraph::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

qreal OVParagraph::layOut(QTextLayout& layout, qreal width) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.beginLayout();
    qreal y = 0;
    bool first = true;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (!first)
            y += m_extraLineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        first = false;
    }
    layout.endLayout();
    return y;
}

int OVParagraph::heightForWidth(int width) const
{
    if (m_text.isEmpty())
        return 0;
    QTextLayout layout(m_text);
    return int(std::ceil(layOut(layout, qMax(width, 1))));
}

QSize OVParagraph::sizeHint() const
{
    const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
    return QSize(width, heightForWidth(qMax(width, 1)));
}

QSize OVParagraph::minimumSizeHint() const
{
    // The real height comes from heightForWidth once the layout knows the width.
    return QSize(0, m_text.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(font()).height())));
}

void OVParagraph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(m_color.color());
    QTextLayout layout(m_text);
    layOut(layout, width());
    layout.draw(&p, QPointF(0, 0));
}

} // namespace orvane
