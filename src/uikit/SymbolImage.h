#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QString>

#include <optional>

namespace orvane {

// System symbol names ("xmark", "cart.fill") mapped to the icon set in the resource bundle's Icons folder.
const QHash<QString, QString>& symbolIconTable();
// The icon's file name without ".svg" (or the name of a drawn one), absent for an unknown symbol.
std::optional<QString> symbolIconName(const QString& symbol);
// The icon's SVG with its colour left as "currentColor"; absent for an unknown symbol or a missing file.
std::optional<QByteArray> symbolSvg(const QString& symbol);

// The symbol drawn in `color` inside a square of `pixelSize`; a null pixmap for an unknown symbol.
QPixmap symbolPixmap(const QString& symbol, const QColor& color, qreal pixelSize, qreal devicePixelRatio = 1.0);

} // namespace orvane
