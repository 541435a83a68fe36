#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

#include <utility>

namespace orvane {

// Query items in the order they go on the wire: name, value.
using QueryItems = QList<std::pair<QString, QString>>;

// "name=value&…" in the given order. Names and values are percent-encoded so that only the RFC 3986
// unreserved characters stay as they are: "&", "=", "+", "#", "%" and spaces never split or change a value.
QString queryString(const QueryItems& items);

// `path`, then "?" and the query; `path` alone when there are no items.
QString withQuery(const QString& path, const QueryItems& items);

// `value` as one path segment: every byte but the unreserved ones is percent-encoded, so a "/", "?" or "#"
// stays inside it, and "." or ".." are written "%2E" or "%2E%2E" so they never step through the path.
QString pathSegment(const QString& value);

// The decoded value of the first query item named `name`; none when there is no such item or its value is
// empty (a later item of the same name never stands in for it).
std::optional<QString> firstQueryValue(const QUrl& url, const QString& name);

} // namespace orvane
