/*
 * Builds query strings and path segments from raw text through one percent-encoder, and reads
 * single query values back decoded. Callers pass unencoded text, since a "%" already present
 * becomes "%25".
 */
#include "foundation/text/UrlEncoding.h"

#include <QUrl>
#include <QUrlQuery>

namespace orvane {

namespace {

// Qt leaves exactly the unreserved characters (letters, digits, "-", ".", "_", "~") unencoded.
QString encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString queryString(const QueryItems& items)
{
    QStringList parts;
    parts.reserve(items.size());
    for (const auto& [name, value] : items)
        parts.append(encoded(name) + u'=' + encoded(value));
    return parts.join(u'&');
}

QString withQuery(const QString& path, const QueryItems& items)
{
    if (items.isEmpty())
        return path;
    return path + u'?' + queryString(items);
}

QString pathSegment(const QString& value)
{
    // Dots are unreserved, so encoded() would leave these two values bare; "..a" is no dot segment
    // and needs no special case.
    if (value == QLatin1String("."))
        return QStringLiteral("%2E");
    if (value == QLatin1String(".."))
        return QStringLiteral("%2E%2E");
    return encoded(value);
}

std::optional<QString> firstQueryValue(const QUrl& url, const QString& name)
{
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        // The first match decides, even when empty: "a=&a=2" gives none for "a".
        if (key == name)
            return value.isEmpty() ? std::nullopt : std::optional(value);
    }
    return std::nullopt;
}

} // namespace orvane
