#include "foundation/text/BoundedText.h"

#include "foundation/text/UnicodeText.h"

#include <algorithm>

namespace orvane {

QString boundedText(const QString& text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    static const QString ellipsis = QStringLiteral("\u2026");
    const qsizetype room = std::max<qsizetype>(maxUnits - ellipsis.size(), 0);
    // Characters are read only a little past the cut: one longer than that is cut by code units.
    qsizetype cut = 0;
    for (const QString& character : graphemes(text.left(room + 64))) {
        if (cut + character.size() > room)
            break;
        cut += character.size();
    }
    if (cut == 0 && room > 0) {
        cut = room;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return text.left(cut) + ellipsis;
}

std::optional<QString> boundedText(const std::optional<QString>& text, qsizetype maxUnits)
{
    if (!text)
        return std::nullopt;
    return boundedText(*text, maxUnits);
}

} // namespace orvane
