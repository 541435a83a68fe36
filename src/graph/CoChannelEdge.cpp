/*
 * Converts co-channel edges, and the reply that wraps a list of them, between JSON and structs.
 * Each struct has one field table, shared by its tree decoder, its fast decoder and its encoding,
 * so a key changed there changes for all of them. Every field in both tables is required. The fast
 * decoders fill an object the caller owns and report success as a bool.
 */
#include "graph/CoChannelEdge.h"

#include "foundation/json/CompactWriter.h"
#include "foundation/json/FastReader.h"
#include "foundation/json/Fields.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

const auto kCoChannelEdgeFields = json::fields<CoChannelEdge>(
    json::required("peer_a", &CoChannelEdge::peer_a), json::required("peer_b", &CoChannelEdge::peer_b),
    json::required("shared_channels", &CoChannelEdge::shared_channels));

const auto kCoChannelResponseFields = json::fields<CoChannelResponse>(
    json::required("edges", &CoChannelResponse::edges));

} // namespace

json::Decoded<CoChannelEdge> CoChannelEdge::decode(const QJsonValue& value)
{
    return kCoChannelEdgeFields.decode(value);
}

bool CoChannelEdge::decodeFast(json::FastValue& value, CoChannelEdge& out)
{
    // The peer ids are handled further only once the whole edge has been read; a failed read
    // returns before that.
    if (!json::readFast(kCoChannelEdgeFields, value, out))
        return false;
    // The graph keys its neighbours with them.
    json::keepApart(out.peer_a);
    json::keepApart(out.peer_b);
    return true;
}

void CoChannelEdge::encodeCompact(json::CompactWriter& out) const
{
    json::writeCompact(kCoChannelEdgeFields, out, *this);
}

QJsonObject CoChannelEdge::encode() const
{
    return kCoChannelEdgeFields.encode(*this);
}

// Mixes the same three fields that the defaulted equality compares, so equal edges hash alike.
size_t qHash(const CoChannelEdge& edge, size_t seed) noexcept
{
    return RecordHash(seed).add(edge.peer_a).add(edge.peer_b).add(edge.shared_channels).value();
}

json::Decoded<CoChannelResponse> CoChannelResponse::decode(const QJsonValue& value)
{
    return kCoChannelResponseFields.decode(value);
}

bool CoChannelResponse::decodeFast(json::FastValue& value, CoChannelResponse& out)
{
    return json::readFast(kCoChannelResponseFields, value, out);
}

QJsonObject CoChannelResponse::encode() const
{
    return kCoChannelResponseFields.encode(*this);
}

} // namespace orvane
