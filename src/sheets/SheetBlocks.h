#pragma once

// The small building blocks of the purchase sheet's sections: the tag pill, the fact cell and the evidence cell.
// Each look is plain data; the widgets only draw it.

#include "sheets/SheetText.h"

#include <QFont>
#include <QWidget>

class QHBoxLayout;
class QLayout;

namespace orvane {

class OVLabel;

struct FactLook {
    QString label;
    QString value;
    bool operator==(const FactLook&) const = default;
};

struct EvidenceLook {
    QString label;
    QString value;
    SheetColor color = SheetColor::primary;
    bool operator==(const EvidenceLook&) const = default;
};

// Sizes and weights of the blocks' texts.
namespace sheetfonts {
inline constexpr int kPillSize = 11;
inline constexpr int kFactLabelSize = 10;
inline constexpr int kFactValueSize = 12;
inline constexpr int kEvidenceValueSize = 12;
inline constexpr int kEvidenceMaxLines = 2;
// An evidence value shrinks this far before it is cut.
inline constexpr qreal kEvidenceMinScale = 0.85;
} // namespace sheetfonts

// A text in the colour on the colour at 12 %, in a rounded rectangle.
class SheetPill : public QWidget {
    Q_OBJECT
public:
    explicit SheetPill(const SheetPillLook& look, QWidget* parent = nullptr);
    const SheetPillLook& look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SheetPillLook m_look;
};

QWidget* sheetPill(const QString& text, SheetColor color);
// A caption over a one-line value; stretches to share its row.
QWidget* factCell(const QString& label, const QString& value);
// A caption over a value of at most two lines that shrinks before it is cut; stretches to share its row.
QWidget* evidenceCell(const QString& label, const QString& value, SheetColor color);

// The largest pixel size from `font`'s down to `minScale` of it at which `text` fits `maxLines` lines of `width`;
// the smallest when none does.
int fittedPixelSize(const QString& text, const QFont& font, qreal width, int maxLines, qreal minScale);

// A small symbol in a column 12 wide beside a wrapping text, both starting on the first line.
QHBoxLayout* symbolTextRow(const QString& symbol, SheetColor symbolColor, QWidget* text);

// Removes and deletes every item of `layout`, widgets and nested layouts alike.
void clearLayout(QLayout* layout);

} // namespace orvane
