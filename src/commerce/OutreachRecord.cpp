/*
 * Maps the outreach types to and from JSON and answers what the engine client asks of a record.
 * Each type has one constant field table that serves both decode and encode, so a key changed
 * there changes in both directions. The client's list poll and actions deliver decoded records. It
 * then uses isActive and isFresh together to decide whether to keep polling, and inserted to place
 * a record in its list. Failed actions pass through outreachErrorMessage, which turns a request
 * error into a sentence for the user.
 */
#include "commerce/OutreachRecord.h"

#include "commerce/PendingCardActions.h"
#include "foundation/json/Fields.h"
#include "foundation/strict/TextOrder.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/AppTimeZone.h"

namespace orvane {

namespace {

const auto kOutreachListingFields = json::fields<OutreachListing>(
    json::required("listing_url", &OutreachListing::listingUrl), json::required("title", &OutreachListing::title),
    json::optional("price", &OutreachListing::price), json::required("location", &OutreachListing::location),
    json::required("posted", &OutreachListing::posted), json::required("why", &OutreachListing::why));

// listing_url is a required key, but its value may be empty: isActive and the client's retry both
// read an empty one as having no listing to contact.
const auto kOutreachRecordFields = json::fields<OutreachRecord>(
    json::required("outreach_id", &OutreachRecord::outreachId), json::required("platform", &OutreachRecord::platform),
    json::required("query", &OutreachRecord::query), json::optional("price_cap", &OutreachRecord::priceCap),
    json::required("status", &OutreachRecord::status), json::required("blocker", &OutreachRecord::blocker),
    json::required("listings", &OutreachRecord::listings), json::required("listing_url", &OutreachRecord::listingUrl),
    json::required("title", &OutreachRecord::title), json::optional("drafted_at_ms", &OutreachRecord::draftedAtMs),
    json::optional("reply_at_ms", &OutreachRecord::replyAtMs),
    json::required("reply_excerpt", &OutreachRecord::replyExcerpt),
    json::optional("watch_until_ms", &OutreachRecord::watchUntilMs),
    json::required("created_at_ms", &OutreachRecord::createdAtMs),
    json::required("updated_at_ms", &OutreachRecord::updatedAtMs),
    json::optional("draft_url", &OutreachRecord::draftUrl));

const auto kOutreachListResponseFields = json::fields<OutreachListResponse>(
    json::required("outreach", &OutreachListResponse::outreach));

const auto kOutreachSettingsFields = json::fields<OutreachSettings>(
    json::required("craigslist_region", &OutreachSettings::craigslistRegion),
    json::required("inferred_region", &OutreachSettings::inferredRegion));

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

QString OutreachRecord::platformLabel() const
{
    if (platform == kPlatformFacebook)
        return QStringLiteral("Facebook Marketplace");
    // Takes a whole grapheme, so a first letter made of several UTF-16 units is not split. The
    // rest is cut by the length of the original letter, since uppercasing can change the length.
    // "craigslist" becomes "Craigslist".
    const QString first = firstGrapheme(platform);
    return uppercased(first) + platform.mid(first.size());
}

std::optional<QString> OutreachRecord::watchUntilText() const
{
    if (!watchUntilMs)
        return std::nullopt;
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(*watchUntilMs, QTimeZone::utc());
    return QStringLiteral("until ") + dateFormatter(QStringLiteral("MMM d"), false)->string(end);
}

bool OutreachRecord::isActive() const
{
    if (status == kStatusSearching || status == kStatusContacting)
        return true;
    // Waiting on the user counts as active only once a listing is attached; without one, this
    // record does not keep the poll timer running.
    return status == kStatusNeedsUser && !listingUrl.isEmpty();
}

bool OutreachRecord::isFresh(double nowSeconds) const
{
    // Milliseconds become seconds before the comparison: updated at 5000 ms with now at 12.5 s
    // gives an age of 7.5 s. An age equal to the limit is already stale, and an update time ahead
    // of the local clock counts as fresh. This bounds polling for a record that stays active
    // without updates.
    return nowSeconds - static_cast<double>(updatedAtMs) / 1000.0 < static_cast<double>(kFreshForSeconds);
}

QList<OutreachRecord> OutreachRecord::inserted(QList<OutreachRecord> records) const
{
    return insertedInOrder(std::move(records), *this, outreachOrder);
}

bool isChatBeingRead(const OutreachRecord& record, const QDateTime& now)
{
    // The end is exclusive, and a record without a watch end is never being read; that test must
    // stay ahead of the dereference.
    return record.platform == OutreachRecord::kPlatformFacebook
           && (record.status == OutreachRecord::kStatusDrafted || record.status == OutreachRecord::kStatusReplied)
           && record.watchUntilMs && now.toMSecsSinceEpoch() < *record.watchUntilMs;
}

bool outreachOrder(const OutreachRecord& a, const OutreachRecord& b)
{
    // Newest first: 2000 sorts before 1000. Equal creation times fall back to the id, so the order
    // does not depend on how records arrived.
    if (a.createdAtMs != b.createdAtMs)
        return a.createdAtMs > b.createdAtMs;
    return strict::textLess(a.outreachId, b.outreachId);
}

json::Decoded<OutreachListResponse> OutreachListResponse::decode(const QJsonValue& value)
{
    return kOutreachListResponseFields.decode(value);
}

QJsonObject OutreachListResponse::encode() const
{
    return kOutreachListResponseFields.encode(*this);
}

json::Decoded<OutreachSettings> OutreachSettings::decode(const QJsonValue& value)
{
    return kOutreachSettingsFields.decode(value);
}

QJsonObject OutreachSettings::encode() const
{
    return kOutreachSettingsFields.encode(*this);
}

QString outreachErrorMessage(const RequestError& error)
{
    const QString general = QStringLiteral("Couldn’t reach the shopping agent — try again.");
    const auto* api = std::get_if<EngineAPIError>(&error);
    // Errors that did not come from the API carry no kind or message to match.
    if (!api)
        return general;
    if (api->kind == EngineAPIError::Kind::rateLimited)
        return QStringLiteral("One search at a time — try again in a few seconds.");
    // Message texts are compared only for validation errors, so the same text under another kind
    // gets the general sentence.
    if (api->kind != EngineAPIError::Kind::validationError)
        return general;
    const QString& message = api->message;
    if (message == QLatin1String("contact_seller_disabled") || message.startsWith(QLatin1String("site_policy_")))
        return QStringLiteral("The shopping agent is off.");
    if (message == QLatin1String("marketplace_disabled"))
        return QStringLiteral("Facebook Marketplace is off.");
    if (message == QLatin1String("outreach_searching"))
        return QStringLiteral("Still searching — wait for the listings.");
    if (message == QLatin1String("query is empty") || message == QLatin1String("Validation error"))
        return QStringLiteral("That ask is too long or empty for a search.");
    // An unrecognised validation message is not shown to the user as it stands.
    return general;
}

} // namespace orvane
