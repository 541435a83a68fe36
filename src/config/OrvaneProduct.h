#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace orvane {

// The product edition a build is stamped with (Info.plist `OVProduct`).
enum class OrvaneProduct { all, graph, commerce };

// The edition's text as stamped and as passed to the agent ("all", "graph", "commerce").
inline QString rawValue(OrvaneProduct product)
{
    switch (product) {
    case OrvaneProduct::all:
        return QStringLiteral("all");
    case OrvaneProduct::graph:
        return QStringLiteral("graph");
    case OrvaneProduct::commerce:
        return QStringLiteral("commerce");
    }
    return {};
}

// Exact, case-sensitive match of the raw text; anything else is no edition.
inline std::optional<OrvaneProduct> orvaneProductFromRawValue(const QString& text)
{
    for (OrvaneProduct p : {OrvaneProduct::all, OrvaneProduct::graph, OrvaneProduct::commerce}) {
        if (text == rawValue(p))
            return p;
    }
    return std::nullopt;
}

// The edition of an Info.plist `OVProduct` value. Text that names no edition leaves the build
// unstamped and writes one system-log line; a missing value, a value that is not text and the
// empty text (what the build writes for an unstamped bundle) log nothing.
std::optional<OrvaneProduct> parseProductStamp(const QVariant& value);

} // namespace orvane
