/*
 * Decodes and encodes a person's monthly message counts and lines them up with the month labels
 * for the chart. The points may be sparse or in another order; cells() indexes them by month and
 * then walks the labels, which alone decide the number and order of cells.
 */
#include "graph/PeerMonthlyResponse.h"

#include "foundation/json/Fields.h"

#include "graph/RecordHash.h"

#include <QHash>

namespace orvane {

namespace {

// The strings are the keys used in the JSON, so renaming a member must not change them.
const auto kPeerMonthlyPointFields = json::fields<PeerMonthlyPoint>(
    json::required("year_month", &PeerMonthlyPoint::year_month),
    json::required("msg_count", &PeerMonthlyPoint::msg_count),
    json::required("outbound_count", &PeerMonthlyPoint::outbound_count),
    json::required("inbound_count", &PeerMonthlyPoint::inbound_count),
    json::required("undirected_count", &PeerMonthlyPoint::undirected_count),
    json::required("distinct_active_days", &PeerMonthlyPoint::distinct_active_days),
    json::required("distinct_active_days_exact", &PeerMonthlyPoint::distinct_active_days_exact));

const auto kPeerMonthlyResponseFields = json::fields<PeerMonthlyResponse>(
    json::required("months", &PeerMonthlyResponse::months), json::required("points", &PeerMonthlyResponse::points));

} // namespace

json::Decoded<PeerMonthlyPoint> PeerMonthlyPoint::decode(const QJsonValue& value)
{
    return kPeerMonthlyPointFields.decode(value);
}

QJsonObject PeerMonthlyPoint::encode() const
{
    return kPeerMonthlyPointFields.encode(*this);
}

size_t qHash(const PeerMonthlyPoint& p, size_t seed) noexcept
{
    // May use only fields that operator== compares, or equal points could hash differently.
    return RecordHash(seed)
        .add(p.year_month)
        .add(p.msg_count)
        .add(p.outbound_count)
        .add(p.inbound_count)
        .add(p.undirected_count)
        .add(p.distinct_active_days)
        .add(p.distinct_active_days_exact)
        .value();
}

QList<PeerMonthlyCell> PeerMonthlyResponse::cells() const
{
    // Holds pointers into points, which is not changed while the map is in use.
    QHash<QString, const PeerMonthlyPoint*> byMonth;
    for (const PeerMonthlyPoint& point : points) {
        // insert() would replace the earlier entry, so this check is what lets the first point
        // win.
        if (!byMonth.contains(point.year_month))
            byMonth.insert(point.year_month, &point);
    }
    QList<PeerMonthlyCell> out;
    out.reserve(months.size());
    for (const QString& month : months) {
        // A missing month gives a null pointer and so an empty cell. With labels A, B and points
        // B1, B2, C, the result is an empty A and a B holding B1.
        const PeerMonthlyPoint* point = byMonth.value(month);
        out.append(PeerMonthlyCell{month, point ? std::optional(*point) : std::nullopt});
    }
    return out;
}

json::Decoded<PeerMonthlyResponse> PeerMonthlyResponse::decode(const QJsonValue& value)
{
    return kPeerMonthlyResponseFields.decode(value);
}

QJsonObject PeerMonthlyResponse::encode() const
{
    return kPeerMonthlyResponseFields.encode(*this);
}

} // namespace orvane
