/*
 * Decides which received texts may be read, through two tests of different reach: "kenc:v2:x" is
 * held back by readableText but passes readableOnceTrimmed, which knows only "kenc:v1:". Callers
 * must pick the pair that fits their page.
 */
#include "foundation/text/SealedText.h"

#include "foundation/text/UnicodeText.h"

#include <QStringList>

namespace orvane {

bool isSealedText(const QString& text)
{
    return text.startsWith(u"kenc:");
}

bool isSealedOnceTrimmed(const QString& text)
{
    return trimmed(text).startsWith(u"kenc:v1:");
}

std::optional<QString> readableOnceTrimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString shown = trimmed(*text);
    if (shown.isEmpty() || isSealedOnceTrimmed(shown))
        return std::nullopt;
    return shown;
}

std::optional<QString> readableText(const std::optional<QString>& text)
{
    if (!text || text->isEmpty() || isSealedText(*text))
        return std::nullopt;
    return text;
}

std::optional<QString> structuredText(const std::optional<QString>& subject, const std::optional<QString>& value,
                                      const std::optional<QString>& polarity)
{
    QStringList parts;
    // An unreadable part drops out with its separator: "color" with a sealed value gives "color",
    // not "color: ".
    for (const auto* part : {&subject, &value})
        if (const auto readable = readableText(*part))
            parts.append(*readable);
    if (parts.isEmpty())
        return std::nullopt;
    const QString joined = parts.join(QStringLiteral(": "));
    // An absent polarity compares unequal, so it adds no "not ".
    return polarity == QStringLiteral("negative") ? QStringLiteral("not ") + joined : joined;
}

} // namespace orvane
