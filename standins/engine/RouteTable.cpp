/*
 * Finds the route for a method and path by comparing the path with each pattern segment by
 * segment. One pass over the table gathers both the best route and the methods other routes accept
 * for that path, so a caller can tell an unknown path from a wrong method.
 */
#include "RouteTable.h"

#include <QUrl>

namespace orvane::engine {

namespace {

bool isParameter(const QString& segment)
{
    // A bare "{}" has no name between the braces and is taken as literal text.
    return segment.size() > 2 && segment.startsWith(u'{') && segment.endsWith(u'}');
}

std::optional<QHash<QString, QString>> matchPattern(const QString& pattern, const QString& path)
{
    const QStringList want = pattern.split(u'/');
    const QStringList have = path.split(u'/');
    if (want.size() != have.size())
        return std::nullopt;
    QHash<QString, QString> params;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (isParameter(want[i])) {
            if (have[i].isEmpty())
                return std::nullopt;
            // The path is split before it is decoded, so an encoded slash stays inside its
            // parameter: "a%2Fb" arrives as "a/b".
            params.insert(want[i].mid(1, want[i].size() - 2), QUrl::fromPercentEncoding(have[i].toUtf8()));
        } else if (want[i] != have[i]) {
            return std::nullopt;
        }
    }
    return params;
}

} // namespace

void RouteTable::add(Route route)
{
    m_routes.push_back(std::move(route));
}

RouteTable::Match RouteTable::match(const QByteArray& method, const QString& path) const
{
    // The route with the fewest parameters wins ("/persons/context" before "/persons/{id}"), so the order in
    // which groups add their routes never decides; among equals the first added.
    Match out;
    qsizetype fewest = 0;
    for (const Route& r : m_routes) {
        auto params = matchPattern(r.pattern, path);
        if (!params)
            continue;
        if (r.method == method) {
            if (!out.route || params->size() < fewest) {
                out.route = &r;
                out.params = std::move(*params);
                // Read from out.params because params has just been moved from.
                fewest = out.params.size();
            }
            continue;
        }
        if (!out.allowedMethods.contains(r.method))
            out.allowedMethods.append(r.method);
    }
    // A filled list therefore means that the path exists but not for this method; no route and an
    // empty list mean that nothing matches the path.
    if (out.route)
        out.allowedMethods.clear();
    return out;
}

} // namespace orvane::engine
