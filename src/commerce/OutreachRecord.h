#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// One marketplace listing the shopping agent found for an outreach.
struct OutreachListing {
    QString listingUrl; // passed back to contact the seller
    QString title;
    std::optional<double> price;
    QString location;
    QString posted; // as the marketplace shows it
    QString why;    // the agent's reason for suggesting it

    bool operator==(const OutreachListing&) const = default;

    static json::Decoded<OutreachListing> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// One second-hand outreach as the server reports it. Status, blocker and platform are the server's texts, passed
// through unchanged (unknown values included). Times are milliseconds since 1970.
struct OutreachRecord {
    QString outreachId;
    QString platform; // "craigslist" or "facebook"
    QString query;
    std::optional<double> priceCap;
    QString status;
    QString blocker; // may be empty
    QList<OutreachListing> listings;
    QString listingUrl; // empty while no listing is picked
    QString title;
    std::optional<qint64> draftedAtMs;
    std::optional<qint64> replyAtMs;
    QString replyExcerpt; // may be empty
    std::optional<qint64> watchUntilMs;
    qint64 createdAtMs = 0;
    qint64 updatedAtMs = 0;

    const QString& id() const { return outreachId; }

    bool operator==(const OutreachRecord&) const = default;

    static json::Decoded<OutreachRecord> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
