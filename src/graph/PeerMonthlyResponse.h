#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// One person's message counts in one month.
struct PeerMonthlyPoint {
    QString year_month;
    qint64 msg_count = 0;
    qint64 outbound_count = 0;
    qint64 inbound_count = 0;
    qint64 undirected_count = 0;
    qint64 distinct_active_days = 0;
    bool distinct_active_days_exact = false;

    const QString& id() const { return year_month; }

    bool operator==(const PeerMonthlyPoint&) const = default;

    static json::Decoded<PeerMonthlyPoint> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

size_t qHash(const PeerMonthlyPoint& point, size_t seed = 0) noexcept;

// One bar of the monthly chart: a month label and its point, absent for a month without data.
struct PeerMonthlyCell {
    QString month;
    std::optional<PeerMonthlyPoint> point;

    const QString& id() const { return month; }
};

// The reply of GET /relationships/peer_monthly.
struct PeerMonthlyResponse {
    QStringList months; // the labels to show, in display order
    QList<PeerMonthlyPoint> points;

    // One cell per label, in label order; the first point of a month wins, and points of months
    // that are not labelled are not shown.
    QList<PeerMonthlyCell> cells() const;

    static json::Decoded<PeerMonthlyResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
