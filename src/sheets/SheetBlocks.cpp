/*
 * Builds the small widgets that fill the purchase sheet's sections, and empties a layout before it
 * is filled again. The builders return widgets and rows without a parent, so each belongs to the
 * layout or widget it is added to. An evidence value is a paragraph that asks fittedPixelSize for
 * its size at each resize, and that function lays the text out at one trial size after another
 * through lineCount.
 */
#include "sheets/SheetBlocks.h"

#include "sheets/SheetFont.h"
#include "uikit/BareLayout.h"
#include "uikit/ElidedLabel.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"
#include "uikit/OVParagraph.h"
#include "uikit/SymbolLabel.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

namespace orvane {

namespace {

constexpr qreal kPillRadius = 6;
constexpr qreal kPillFillOpacity = 0.12;
constexpr int kPillPadH = 8;
constexpr int kPillPadV = 4;
constexpr int kFactSpacing = 2;
constexpr int kEvidenceSpacing = 3;
constexpr int kEvidenceLabelSize = 10;
constexpr int kSymbolRowSpacing = 6;
constexpr int kSymbolColumnWidth = 12;
constexpr int kSymbolTopInset = 3;
constexpr qreal kSymbolSize = 9;

// At most two lines; shrinks to 85 % of its size before it cuts the last line.
class ShrinkingParagraph : public OVParagraph {
public:
    ShrinkingParagraph(const QString& text, const QFont& font, const OVColor& color)
        : OVParagraph(text, font, color, 0)
        , m_base(font)
    {
        setMaximumLineCount(sheetfonts::kEvidenceMaxLines);
        // Ignoring the width hint keeps a long value from widening its cell, so the row's stretch
        // factors decide the width and the text adapts to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Starts from the base font, not the current one, so a value that shrank in a narrow cell
        // grows back when the cell widens.
        QFont fitted = m_base;
        fitted.setPixelSize(fittedPixelSize(text(), m_base, event->size().width(), sheetfonts::kEvidenceMaxLines,
                                            sheetfonts::kEvidenceMinScale));
        // A new font changes the height needed, so the layout is told. The test keeps a resize
        // that leaves the size alone from asking for another layout pass.
        if (fitted != font()) {
            setFont(fitted);
            updateGeometry();
        }
        OVParagraph::resizeEvent(event);
    }

private:
    QFont m_base;
};

int lineCount(const QString& text, const QFont& font, qreal width)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine, because the next line begins where
        // this one ended.
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

} // namespace

SheetPill::SheetPill(const SheetPillLook& look, QWidget* parent)
    : QWidget(parent)
    , m_look(look)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPillPadH, kPillPadV, kPillPadH, kPillPadV);
    layout->addWidget(
        new OVLabel(look.text, sheetSystemFont(sheetfonts::kPillSize, QFont::Medium), sheetColor(look.color)));
    // The pill stays as large as its text and padding, even in a wider row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SheetPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), kPillRadius),
                     withOpacity(sheetColor(m_look.color).color(), kPillFillOpacity));
}

QWidget* sheetPill(const QString& text, SheetColor color)
{
    return new SheetPill({text, color});
}

QWidget* factCell(const QString& label, const QString& value)
{
    auto* cell = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(cell), kFactSpacing);
    column->addWidget(
        new OVLabel(label, sheetSystemFont(sheetfonts::kFactLabelSize), sheetColor(SheetColor::secondary)));
    auto* shown = new ElidedLabel(value, sheetSystemFont(sheetfonts::kFactValueSize, QFont::Medium),
                                  sheetColor(SheetColor::primary), Qt::ElideRight);
    // Lets the cell become narrower than the value, which is then elided instead of pushing its
    // neighbours aside.
    shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(shown);
    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return cell;
}

QWidget* evidenceCell(const QString& label, const QString& value, SheetColor color)
{
    auto* cell = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(cell), kEvidenceSpacing);
    column->addWidget(
        new OVLabel(label, sheetSystemFont(kEvidenceLabelSize, QFont::Medium), sheetColor(SheetColor::secondary)));
    column->addWidget(new ShrinkingParagraph(value, sheetSystemFont(sheetfonts::kEvidenceValueSize, QFont::DemiBold),
                                             sheetColor(color)));
    // Keeps caption and value at the top when a neighbour in the row is taller.
    column->addStretch();
    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return cell;
}

int fittedPixelSize(const QString& text, const QFont& font, qreal width, int maxLines, qreal minScale)
{
    // A font set in points reports a pixel size of -1; its rounded point size then serves as the
    // pixel count.
    const int full = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF());
    // Whole pixels, never below the smallest scale.
    const int smallest = qCeil(full * minScale);
    QFont trial = font;
    // The smallest size is returned without being measured. An evidence value of 12 has 12 * 0.85
    // = 10.2, rounded up to 11, so 12 is tried and 11 is the fallback even if the text still needs
    // three lines.
    for (int size = full; size > smallest; --size) {
        trial.setPixelSize(size);
        if (lineCount(text, trial, width) <= maxLines)
            return size;
    }
    return smallest;
}

QHBoxLayout* symbolTextRow(const QString& symbol, SheetColor symbolColor, QWidget* text)
{
    QHBoxLayout* layout = bareLayout(new QHBoxLayout, kSymbolRowSpacing);
    auto* column = new QWidget;
    // A fixed width lets the texts of successive rows start at the same edge, whatever the
    // symbol's own width.
    column->setFixedWidth(kSymbolColumnWidth);
    auto* columnLayout = new QVBoxLayout(column);
    // Lines the symbol up with the text's first line.
    columnLayout->setContentsMargins(0, kSymbolTopInset, 0, 0);
    columnLayout->addWidget(new SymbolLabel(symbol, sheetColor(symbolColor), kSymbolSize), 0, Qt::AlignHCenter);
    columnLayout->addStretch();
    layout->addWidget(column);
    layout->addWidget(text, 1);
    return layout;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old widget is hidden now or it would stay
            // visible among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // Emptied before it is deleted: deleting a nested layout alone would leave its widgets
        // behind in the parent widget.
        if (QLayout* nested = item->layout())
            clearLayout(nested);
        delete item;
    }
}

} // namespace orvane
