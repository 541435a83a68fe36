#include "uikit/OVParagraph.h"

#include "foundation/text/BoundedText.h"
#include "foundation/text/UnicodeText.h"
#include "platform/gui/Pasteboard.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVPaint.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace orvane {

namespace {

// Bounded first: laying out the lines costs time in the text's length, on the GUI thread, at every width asked.
QString shownParagraphText(const QString& text)
{
    return withoutDirectionControls(boundedText(text, kMaxShownTextUnits));
}

} // namespace

OVParagraph::OVParagraph(const QString& text, const QFont& font, const OVColor& color, qreal extraLineSpacing,
                         QWidget* parent)
    : QWidget(parent)
    , m_text(shownParagraphText(text))
    , m_color(color)
    , m_extraLineSpacing(extraLineSpacing)
{
    setFont(font);
    setAccessibleName(m_text);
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

void OVParagraph::setText(const QString& given)
{
    const QString text = shownParagraphText(given);
    if (text == m_text)
        return;
    m_text = text;
    m_anchor = m_cursor = 0;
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

void OVParagraph::setWholeWords(bool whole)
{
    if (whole == m_wholeWords)
        return;
    m_wholeWords = whole;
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

void OVParagraph::setSelectable(bool selectable)
{
    if (selectable == m_selectable)
        return;
    m_selectable = selectable;
    m_anchor = m_cursor = 0;
    setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    setContextMenuPolicy(selectable ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    update();
}

QString OVParagraph::selectedText() const
{
    QString text = layoutText().mid(std::min(m_anchor, m_cursor), std::abs(m_cursor - m_anchor));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void OVParagraph::selectAll()
{
    m_anchor = 0;
    m_cursor = int(layoutText().size());
    update();
}

void OVParagraph::copySelection() const
{
    if (const QString text = selectedText(); !text.isEmpty())
        Pasteboard::current()->setText(text);
}

int OVParagraph::positionAt(const QPointF& point) const
{
    QTextLayout layout(layoutText());
    layOut(layout, width());
    const int shown = m_maxLines == 0 ? layout.lineCount() : std::min(layout.lineCount(), m_maxLines);
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (point.y() < line.y() + line.height() || i == shown - 1)
            return point.y() < 0 ? 0 : line.xToCursor(point.x());
    }
    return 0;
}

void OVParagraph::mousePressEvent(QMouseEvent* event)
{
    if (!m_selectable || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_cursor = positionAt(event->position());
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    update();
}

void OVParagraph::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selectable || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    m_cursor = positionAt(event->position());
    update();
}

void OVParagraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_selectable) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // A double click takes the whole text: what people copy here is one address, number or code.
    selectAll();
}

void OVParagraph::keyPressEvent(QKeyEvent* event)
{
    if (m_selectable && event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (m_selectable && event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OVParagraph::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_selectable) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy"), this, &OVParagraph::copySelection);
    copy->setEnabled(m_anchor != m_cursor);
    menu.addAction(QStringLiteral("Select All"), this, &OVParagraph::selectAll);
    menu.exec(event->globalPos());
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
    option.setWrapMode(m_wholeWords ? QTextOption::WordWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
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
    QList<QTextLayout::FormatRange> selection;
    if (m_anchor != m_cursor) {
        QTextLayout::FormatRange range;
        range.start = std::min(m_anchor, m_cursor);
        range.length = std::abs(m_cursor - m_anchor);
        // The text keeps its colour over a light wash of the accent, readable in both appearances.
        range.format.setBackground(withOpacity(OVPalette::accent().color(), 0.3));
        selection.append(range);
    }
    const QFontMetricsF metrics(font());
    p.setFont(font());
    const int shown = m_maxLines == 0 ? layout.lineCount() : std::min(layout.lineCount(), m_maxLines);
    if (m_wholeWords) {
        // Line by line: a line holding a word too long for the width is drawn cut short.
        for (int i = 0; i < shown; ++i) {
            const QTextLine line = layout.lineAt(i);
            const bool last = i == shown - 1;
            QString text = layout.text().mid(line.textStart(), last ? -1 : line.textLength());
            text.replace(QChar::LineSeparator, QLatin1Char(' '));
            const QRectF place(0, line.y(), width(), line.height());
            p.drawText(place, int(m_alignment | Qt::AlignTop) | Qt::TextSingleLine,
                       metrics.elidedText(text.trimmed(), Qt::ElideRight, width()));
        }
        return;
    }
    if (m_maxLines == 0 || layout.lineCount() <= m_maxLines) {
        layout.draw(&p, QPointF(0, 0), selection);
        return;
    }
    // The last line shown holds the rest of the text on one line, elided.
    const QTextLine last = layout.lineAt(m_maxLines - 1);
    // The lines above the last one shown; with one line there are none. The layout's own clip only picks the lines
    // that touch it, the last one shown among them, which the elided line below was then drawn over: the painter
    // clips.
    if (last.y() > 0) {
        p.save();
        p.setClipRect(QRectF(0, 0, width(), last.y()));
        layout.draw(&p, QPointF(0, 0), selection);
        p.restore();
    }
    QString rest = layout.text().mid(last.textStart());
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    const QString elided = metrics.elidedText(rest, Qt::ElideRight, width());
    const QRectF line(0, last.y(), width(), last.height());
    p.drawText(line, int(m_alignment | Qt::AlignTop) | Qt::TextSingleLine, elided);
}

} // namespace orvane
