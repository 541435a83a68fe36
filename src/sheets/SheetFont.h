#pragma once

#include <QFont>

namespace orvane {

// The sheet's system font: the desktop's default family at a fixed pixel size that does not follow the text size.
QFont sheetSystemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace orvane
