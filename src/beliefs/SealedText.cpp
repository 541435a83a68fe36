/*
 * Tells sealed text by its prefix and lets through only text that can be shown, with empty text
 * counting as none.
 */
#include "beliefs/SealedText.h"

#include "foundation/text/UnicodeText.h"

namespace orvane {

bool isSealedText(const QString& text)
{
    return text.startsWith(u"kenc:");
}

bool isSealedOnceTrimmed(const QString& text)
{
    // Needs the version as well: "kenc:v2:x" is sealed for isSealedText() but not here.
    return trimmed(text).startsWith(u"kenc:v1:");
}

std::optional<QString> readableText(const std::optional<QString>& text)
{
    if (!text || text->isEmpty() || isSealedText(*text))
        return std::nullopt;
    return text;
}

} // namespace orvane
