/*
 * Shows stretches of text in different fonts and colours as one text, either wrapped or on a
 * single line. Runs are stripped of direction controls on the way in, by the constructor and by
 * setRuns, so measuring and painting work on the same stored text. Wrapped text goes through
 * layOut both for its height and for its drawing, which keeps the two in agreement, while a single
 * line is measured and drawn run by run with font metrics. A helper also builds a paragraph whose
 * height follows its width.
 */
#include "buyer/BuyerTextRuns.h"

#include "foundation/text/UnicodeText.h"
#include "uikit/OVParagraph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace orvane {

OVParagraph* buyerParagraph(const QString& text, const QFont& font, const OVColor& color, qreal extraLineSpacing,
                            int maxLines)
{
    auto* paragraph = new OVParagraph(text, font, color, extraLineSpacing);
    paragraph->setMaximumLineCount(maxLines);
    // Minimum makes the hinted height a floor rather than a limit, and the height-for-width flag
    // has the layout ask for the height at the width it gives.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    paragraph->setSizePolicy(policy);
    return paragraph;
}

namespace {

// Kept without direction controls: a server's or a search's U+202E would reorder the line, or the runs after it.
QList<BuyerTextRun> cleanedRuns(QList<BuyerTextRun> runs)
{
    for (BuyerTextRun& run : runs)
        run.text = withoutDirectionControls(run.text);
    return runs;
}

} // namespace

BuyerRunsText::BuyerRunsText(const QList<BuyerTextRun>& runs, Mode mode, qreal extraLineSpacing, QWidget* parent)
    : QWidget(parent)
    , m_runs(cleanedRuns(runs))
    , m_mode(mode)
    , m_extraLineSpacing(extraLineSpacing)
{
    // On one line the horizontal policy becomes Ignored, so a layout may make the widget narrower
    // than its text, and paintEvent then elides.
    QSizePolicy policy(QSizePolicy::Preferred, mode == Mode::wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    if (mode == Mode::wrap)
        policy.setHeightForWidth(true);
    else
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
    setSizePolicy(policy);
}

void BuyerRunsText::setRuns(const QList<BuyerTextRun>& given)
{
    // Cleaned before the comparison because m_runs holds cleaned text; raw runs with a control
    // character in them would look changed on every call.
    QList<BuyerTextRun> runs = cleanedRuns(given);
    if (runs == m_runs)
        return;
    m_runs = std::move(runs);
    updateGeometry();
    update();
}

QString BuyerRunsText::text() const
{
    QString all;
    for (const BuyerTextRun& run : m_runs)
        all += run.text;
    return all;
}

qreal BuyerRunsText::firstAscent() const
{
    qreal ascent = 0;
    for (const BuyerTextRun& run : m_runs)
        ascent = std::max(ascent, QFontMetricsF(OVFonts::font(run.font)).ascent());
    return ascent;
}

qreal BuyerRunsText::lineHeight() const
{
    qreal height = 0;
    for (const BuyerTextRun& run : m_runs)
        height = std::max(height, QFontMetricsF(OVFonts::font(run.font)).height());
    return height;
}

qreal BuyerRunsText::layOut(QTextLayout& layout, qreal width) const
{
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    for (const BuyerTextRun& run : m_runs) {
        QTextCharFormat format;
        format.setFont(OVFonts::font(run.font));
        format.setForeground(run.color.color());
        // Ranges count UTF-16 units in the joined text: runs of 3 and 5 units give a range of 3
        // from 0 and one of 5 from 3.
        formats.append({start, int(run.text.size()), format});
        start += int(run.text.size());
    }
    layout.setText(text());
    if (!m_runs.isEmpty())
        layout.setFont(OVFonts::font(m_runs.first().font));
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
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

int BuyerRunsText::heightForWidth(int width) const
{
    if (m_mode == Mode::oneLine)
        return int(std::ceil(lineHeight()));
    QTextLayout layout;
    return int(std::ceil(layOut(layout, std::max(1, width))));
}

QSize BuyerRunsText::sizeHint() const
{
    qreal width = 0;
    for (const BuyerTextRun& run : m_runs)
        width += QFontMetricsF(OVFonts::font(run.font)).horizontalAdvance(run.text);
    const int w = int(std::ceil(width));
    return QSize(w, m_mode == Mode::wrap ? heightForWidth(std::max(w, 1)) : int(std::ceil(lineHeight())));
}

QSize BuyerRunsText::minimumSizeHint() const
{
    // Zero width lets a layout shrink the widget freely, while the height keeps room for one line.
    return QSize(0, m_mode == Mode::wrap ? int(std::ceil(lineHeight())) : int(std::ceil(lineHeight())));
}

void BuyerRunsText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (m_mode == Mode::wrap) {
        QTextLayout layout;
        layOut(layout, width());
        layout.draw(&p, QPointF(0, 0));
        return;
    }
    // One line on a shared baseline; the run that overflows is cut with an ellipsis and later runs dropped.
    const qreal baseline = (height() - lineHeight()) / 2 + firstAscent();
    qreal x = 0;
    for (const BuyerTextRun& run : m_runs) {
        const QFont font = OVFonts::font(run.font);
        const QFontMetricsF fm(font);
        // In a width of 100, a first run of 70 leaves 30; a second of 50 is elided to fit that 30,
        // and the loop then stops before a third.
        const qreal room = width() - x;
        if (room <= 0)
            break;
        const qreal advance = fm.horizontalAdvance(run.text);
        const QString shown = advance <= room ? run.text : fm.elidedText(run.text, Qt::ElideRight, room);
        p.setFont(font);
        p.setPen(run.color.color());
        p.drawText(QPointF(x, baseline), shown);
        if (advance > room)
            break;
        x += advance;
    }
}

} // namespace orvane
