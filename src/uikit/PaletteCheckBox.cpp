/*
 * Sets four colour roles on a copy of the box's palette, keeping the other roles; colours are read
 * at the call, so a later appearance change needs another.
 */
#include "uikit/PaletteCheckBox.h"

#include "uikit/OVPalette.h"

#include <QCheckBox>
#include <QPalette>

namespace orvane {

void paintCheckBox(QCheckBox* box)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, OVPalette::inkMuted().color());
    palette.setColor(QPalette::Base, OVPalette::panel().color());
    palette.setColor(QPalette::Text, OVPalette::ink().color());
    palette.setColor(QPalette::WindowText, OVPalette::ink().color());
    box->setPalette(palette);
}

} // namespace orvane
