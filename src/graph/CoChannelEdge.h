#pragma once

#include "foundation/json/Json.h"
#include "foundation/json/JsonHooks.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace orvane {

// Two people who appear together in group channels. Directed as a value: (A, B) differs from
// (B, A); readers that want both directions enter both.
struct CoChannelEdge {
    QString peer_a;
    QString peer_b;
    qint64 shared_channels = 0;

    bool operator==(const CoChannelEdge&) const = default;

    static json::Decoded<CoChannelEdge> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, CoChannelEdge& out);
    void encodeCompact(json::CompactWriter& out) const;
    QJsonObject encode() const;
};

size_t qHash(const CoChannelEdge& edge, size_t seed = 0) noexcept;

// The reply of GET /relationships/co_channels.
struct CoChannelResponse {
    QList<CoChannelEdge> edges;

    static json::Decoded<CoChannelResponse> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, CoChannelResponse& out);
    QJsonObject encode() const;
};

} // namespace orvane
