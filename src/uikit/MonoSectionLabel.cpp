/*
 * Builds the label in capitals, while the accessible name keeps the text in the case the caller
 * gave.
 */
#include "uikit/MonoSectionLabel.h"

#include "uikit/OVFonts.h"

namespace orvane {

namespace {
QFont trackedMonoLabel()
{
    QFont font = OVFonts::monoLabel();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}
} // namespace

MonoSectionLabel::MonoSectionLabel(const QString& text, const OVColor& color, QWidget* parent)
    : OVLabel(text.toUpper(), trackedMonoLabel(), color, parent)
{
    setAccessibleName(text);
}

} // namespace orvane
