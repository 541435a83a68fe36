/*
 * Maps each lens to its fixed text and back, the reverse lookup comparing against rawValue so that
 * the spellings exist only once.
 */
#include "graph/CanvasLens.h"

namespace orvane {

QString rawValue(CanvasLens lens)
{
    switch (lens) {
    case CanvasLens::now:
        return QStringLiteral("now");
    case CanvasLens::fading:
        return QStringLiteral("fading");
    case CanvasLens::quiet:
        return QStringLiteral("quiet");
    }
    // Reached only by a value outside the three enumerators; the result is then a null string.
    return {};
}

std::optional<CanvasLens> canvasLensFromRawValue(const QString& raw)
{
    for (const CanvasLens lens : kAllCanvasLenses) {
        if (raw == rawValue(lens))
            return lens;
    }
    return std::nullopt;
}

} // namespace orvane
