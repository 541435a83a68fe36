/*
 * Builds a font from the application's default, sized in pixels.
 */
#include "sheets/SheetFont.h"

namespace orvane {

QFont sheetSystemFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace orvane
