#include "commerce/OutreachRecord.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kOutreachListingFields = json::fields<OutreachListing>(
    json::required("listing_url", &OutreachListing::listingUrl),
    json::required("title", &OutreachListing::title),
    json::optional("price", &OutreachListing::price),
    json::required("location", &OutreachListing::location),
    json::required("posted", &OutreachListing::posted),
    json::required("why", &OutreachListing::why));

const auto kOutreachRecordFields = json::fields<OutreachRecord>(
    json::required("outreach_id", &OutreachRecord::outreachId),
    json::required("platform", &OutreachRecord::platform),
    json::required("query", &OutreachRecord::query),
    json::optional("price_cap", &OutreachRecord::priceCap),
    json::required("status", &OutreachRecord::status),
    json::required("blocker", &OutreachRecord::blocker),
    json::required("listings", &OutreachRecord::listings),
    json::required("listing_url", &OutreachRecord::listingUrl),
    json::required("title", &OutreachRecord::title),
    json::optional("drafted_at_ms", &OutreachRecord::draftedAtMs),
    json::optional("reply_at_ms", &OutreachRecord::replyAtMs),
    json::required("reply_excerpt", &OutreachRecord::replyExcerpt),
    json::optional("watch_until_ms", &OutreachRecord::watchUntilMs),
    json::required("created_at_ms", &OutreachRecord::createdAtMs),
    json::required("updated_at_ms", &OutreachRecord::updatedAtMs));

} // namespace

json::Decoded<OutreachListing> OutreachListing::decode(const QJsonValue& value)
{
    return kOutreachListingFields.decode(value);
}

QJsonObject OutreachListing::encode() const
{
    return kOutreachListingFields.encode(*this);
}

json::Decoded<OutreachRecord> OutreachRecord::decode(const QJsonValue& value)
{
    return kOutreachRecordFields.decode(value);
}

QJsonObject OutreachRecord::encode() const
{
    return kOutreachRecordFields.encode(*this);
}

} // namespace orvane
