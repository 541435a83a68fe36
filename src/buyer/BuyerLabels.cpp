/*
 * Sets up two text styles on top of OVLabel: a mono caption that upper-cases its text both on
 * construction and on replacement, and a serif italic heading that keeps its text as given.
 */
#include "buyer/BuyerLabels.h"

#include "foundation/text/UnicodeText.h"
#include "uikit/OVFonts.h"

namespace orvane {

BuyerMonoLabel::BuyerMonoLabel(const QString& text, qreal size, const OVColor& color, QWidget* parent)
    : OVLabel(uppercased(text), labelFont(size), color, parent)
{
}

void BuyerMonoLabel::setMonoText(const QString& text)
{
    setText(uppercased(text));
}

QFont BuyerMonoLabel::labelFont(qreal size)
{
    QFont font = OVFonts::mono(size, FontWeight::medium);
    // The spacing is absolute, so it is worked out from the size: 10 gives 0.8 between letters.
    font.setLetterSpacing(QFont::AbsoluteSpacing, size * 0.08);
    return font;
}

BuyerSectionLabel::BuyerSectionLabel(const QString& text, qreal size, QWidget* parent)
    : OVLabel(text, OVFonts::face(QStringLiteral("InstrumentSerif-Italic"), size), OVPalette::ink(), parent)
{
}

} // namespace orvane
