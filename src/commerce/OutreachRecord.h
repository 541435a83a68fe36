#pragma once

#include "foundation/json/Json.h"
#include "session/RequestOutcome.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLatin1StringView>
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
    static constexpr QLatin1StringView kStatusSearching{"searching"};
    static constexpr QLatin1StringView kStatusContacting{"contacting"};
    static constexpr QLatin1StringView kStatusNeedsUser{"needs_user"};
    static constexpr QLatin1StringView kStatusRanked{"ranked"};
    static constexpr QLatin1StringView kStatusDrafted{"drafted"};
    static constexpr QLatin1StringView kStatusReplied{"replied"};
    static constexpr QLatin1StringView kStatusFailed{"failed"};

    // Why the agent stopped or needs the user; any other non-empty value means it stopped.
    static constexpr QLatin1StringView kBlockerNoListings{"no_listings"};
    static constexpr QLatin1StringView kBlockerNoMatch{"no_match"};
    static constexpr QLatin1StringView kBlockerCaptcha{"captcha"};
    static constexpr QLatin1StringView kBlockerContactNotFound{"contact_not_found"};
    static constexpr QLatin1StringView kBlockerAuthChallenge{"auth_challenge"};
    static constexpr QLatin1StringView kBlockerPageUnscoped{"page_unscoped"};
    static constexpr QLatin1StringView kBlockerExtensionOutdated{"extension_outdated"};
    static constexpr QLatin1StringView kBlockerMarketplaceDisabled{"marketplace_disabled"};

    static constexpr QLatin1StringView kPlatformCraigslist{"craigslist"};
    static constexpr QLatin1StringView kPlatformFacebook{"facebook"}; // the one whose chats are watched for replies

    // A record updated this long ago or earlier no longer keeps the list poll running.
    static constexpr qint64 kFreshForSeconds = 1800;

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
    // Where the drafted message to the seller opens on the user's computer: a "mailto:" with the seller's reply
    // address, subject and body, or the listing's chat page. Absent until a draft exists.
    std::optional<QString> draftUrl;

    const QString& id() const { return outreachId; }

    // The agent is working on it: searching, contacting, or waiting for the user with a listing picked. An unknown
    // status is not active.
    bool isActive() const;
    // Updated less than `kFreshForSeconds` before `nowSeconds` (seconds since 1970); a stamp in the future is fresh.
    bool isFresh(double nowSeconds) const;

    // "Facebook Marketplace" for "facebook"; any other platform with its first character upper-cased.
    QString platformLabel() const;
    // The title, or the query while the record has no title.
    QString displayTitle() const { return title.isEmpty() ? query : title; }
    // "until Mar 14": the end of the reply watch in the app's zone and the user's locale; absent without one.
    std::optional<QString> watchUntilText() const;

    // `records` with this record added in order (`outreachOrder`), or unchanged when its id is already listed.
    QList<OutreachRecord> inserted(QList<OutreachRecord> records) const;

    bool operator==(const OutreachRecord&) const = default;

    static json::Decoded<OutreachRecord> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// A Facebook chat the agent opened (a draft or a reply) that it still reads at `now`: strictly before the end of the
// watch. Platform and status compare exactly; without an end it is never read.
bool isChatBeingRead(const OutreachRecord& record, const QDateTime& now);

// The order of a locally merged list: newest `created_at_ms` first, equal times by `outreach_id` in text order. Lists
// from the server keep the server's order.
bool outreachOrder(const OutreachRecord& a, const OutreachRecord& b);

// Reply of the outreach list.
struct OutreachListResponse {
    QList<OutreachRecord> outreach;

    bool operator==(const OutreachListResponse&) const = default;

    static json::Decoded<OutreachListResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// The Craigslist area: the one the user set (as written in Craigslist's addresses) and the one the server inferred.
// Requests send only `craigslist_region`.
struct OutreachSettings {
    QString craigslistRegion;
    QString inferredRegion;

    bool operator==(const OutreachSettings&) const = default;

    static json::Decoded<OutreachSettings> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// The sentence shown for a failed outreach request: the server's refusals that the user can act on get their own
// words, everything else one general sentence.
QString outreachErrorMessage(const RequestError& error);

} // namespace orvane
