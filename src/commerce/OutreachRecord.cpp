#include "commerce/OutreachRecord.h"

namespace orvane {

json::Decoded<OutreachListing> OutreachListing::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    OutreachListing l;
    r.read(QStringLiteral("listing_url"), l.listingUrl);
    r.read(QStringLiteral("title"), l.title);
    r.read(QStringLiteral("price"), l.price);
    r.read(QStringLiteral("location"), l.location);
    r.read(QStringLiteral("posted"), l.posted);
    r.read(QStringLiteral("why"), l.why);
    return r.finish(std::move(l));
}

QJsonObject OutreachListing::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("listing_url"), listingUrl);
    json::put(o, QStringLiteral("title"), title);
    json::put(o, QStringLiteral("price"), price);
    json::put(o, QStringLiteral("location"), location);
    json::put(o, QStringLiteral("posted"), posted);
    json::put(o, QStringLiteral("why"), why);
    return o;
}

json::Decoded<OutreachRecord> OutreachRecord::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    OutreachRecord o;
    r.read(QStringLiteral("outreach_id"), o.outreachId);
    r.read(QStringLiteral("platform"), o.platform);
    r.read(QStringLiteral("query"), o.query);
    r.read(QStringLiteral("price_cap"), o.priceCap);
    r.read(QStringLiteral("status"), o.status);
    r.read(QStringLiteral("blocker"), o.blocker);
    r.read(QStringLiteral("listings"), o.listings);
    r.read(QStringLiteral("listing_url"), o.listingUrl);
    r.read(QStringLiteral("title"), o.title);
    r.read(QStringLiteral("drafted_at_ms"), o.draftedAtMs);
    r.read(QStringLiteral("reply_at_ms"), o.replyAtMs);
    r.read(QStringLiteral("reply_excerpt"), o.replyExcerpt);
    r.read(QStringLiteral("watch_until_ms"), o.watchUntilMs);
    r.read(QStringLiteral("created_at_ms"), o.createdAtMs);
    r.read(QStringLiteral("updated_at_ms"), o.updatedAtMs);
    return r.finish(std::move(o));
}

QJsonObject OutreachRecord::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("outreach_id"), outreachId);
    json::put(o, QStringLiteral("platform"), platform);
    json::put(o, QStringLiteral("query"), query);
    json::put(o, QStringLiteral("price_cap"), priceCap);
    json::put(o, QStringLiteral("status"), status);
    json::put(o, QStringLiteral("blocker"), blocker);
    json::put(o, QStringLiteral("listings"), listings);
    json::put(o, QStringLiteral("listing_url"), listingUrl);
    json::put(o, QStringLiteral("title"), title);
    json::put(o, QStringLiteral("drafted_at_ms"), draftedAtMs);
    json::put(o, QStringLiteral("reply_at_ms"), replyAtMs);
    json::put(o, QStringLiteral("reply_excerpt"), replyExcerpt);
    json::put(o, QStringLiteral("watch_until_ms"), watchUntilMs);
    json::put(o, QStringLiteral("created_at_ms"), createdAtMs);
    json::put(o, QStringLiteral("updated_at_ms"), updatedAtMs);
    return o;
}

} // namespace orvane
