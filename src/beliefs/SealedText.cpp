#include "beliefs/SealedText.h"

namespace orvane {

bool isSealedText(const QString& text)
{
    return text.startsWith(u"kenc:");
}

std::optional<QString> readableText(const std::optional<QString>& text)
{
    if (!text || text->isEmpty() || isSealedText(*text))
        return std::nullopt;
    return text;
}

} // namespace orvane
