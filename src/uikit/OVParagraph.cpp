#include "uikit/OVParagraph.h"

#include "uikit/AppAppearance.h"

#include <QEvent>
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
    // Not a fixed height: a layout takes a fixed item's size hint, the unwrapped text's, as its largest height, and a
    // box inside a box then cuts the lines that its width needs. Its height is its height for the width it gets.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void OVParagraph::setColor(const OVColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void OVParagraph::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_heightForWidth.reset();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void OVParagraph::setMaximumLineCount(int lines)
{
    if (lines == m_maxLines)
        return;
    m_maxLines = lines;
    m_heightForWidth.reset();
    updateGeometry();
    update();
}

void OVParagraph::setAlignment(Qt::Alignment alignment)
{
    alignment &= Qt::AlignHorizontal_Mask;
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    update();
}

QString OVParagraph::layoutText() const
{
    // A text layout breaks lines only at the Unicode line separator.
    QString text = m_text;
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

qreal OVParagraph::layOut(QTextLayout& layout, qreal width) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(m_alignment);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.beginLayout();
    qreal y = 0;
    qreal shownHeight = 0;
    int count = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (count > 0)
            y += m_extraLineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++count;
        if (m_maxLines == 0 || count <= m_maxLines)
            shownHeight = y;
    }
    layout.endLayout();
    return shownHeight;
}

int OVParagraph::heightForWidth(int width) const
{
    if (m_text.isEmpty())
        return 0;
    if (m_heightForWidth && m_heightForWidth->first == width)
        return m_heightForWidth->second;
    QTextLayout layout(layoutText());
    const int height = int(std::ceil(layOut(layout, qMax(width, 1))));
    m_heightForWidth = std::pair(width, height);
    return height;
}

void OVParagraph::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        m_heightForWidth.reset();
    QWidget::changeEvent(event);
}

QSize OVParagraph::sizeHint() const
{
    // The widest line as the layout sets it unwrapped, so that this width never wraps the text.
    QTextLayout layout(layoutText());
    layOut(layout, QWIDGETSIZE_MAX);
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = qMax(widest, layout.lineAt(i).naturalTextWidth());
    const int width = int(std::ceil(widest));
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
    QTextLayout layout(layoutText());
    layOut(layout, width());
    if (m_maxLines == 0 || layout.lineCount() <= m_maxLines) {
        layout.draw(&p, QPointF(0, 0));
        return;
    }
    for (int i = 0; i < m_maxLines - 1; ++i)
        layout.lineAt(i).draw(&p, QPointF(0, 0));
    // The last line shown holds the rest of the text on one line, elided.
    const QTextLine last = layout.lineAt(m_maxLines - 1);
    QString rest = layout.text().mid(last.textStart());
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    const QFontMetricsF metrics(font());
    const QString elided = metrics.elidedText(rest, Qt::ElideRight, width());
    const QRectF line(0, last.y(), width(), last.height());
    p.setFont(font());
    p.drawText(line, int(m_alignment | Qt::AlignTop) | Qt::TextSingleLine, elided);
}

} // namespace orvane
