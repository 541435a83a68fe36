/*
 * Converts buying cards, their orders and the replies that carry them between JSON and structs,
 * and derives the texts, keys, order and suggestions that the cards give rise to. One field table
 * per type serves both decode() and encode(), so a changed key takes effect in both directions.
 * Each asSuggestion() starts from the shared baseSuggestion() and then adds the target app, score
 * and context of its own kind. Price texts take their currency from the free currencyPrefix(), and
 * dates pass through formatDate(). The methods that read a card are const and hand back new
 * values.
 */
#include "commerce/CommerceCards.h"

#include "commerce/PendingCardActions.h"
#include "foundation/json/Fields.h"

#include "foundation/strict/TextOrder.h"
#include "foundation/text/FixedDecimals.h"
#include "foundation/time/AppTimeZone.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Only `price` may be missing. Required means that the key must be there, not that its text says
// something: an empty `product_key` or `currency` has its own branch in notificationKey() and
// currencyPrefix().
const auto kRestockCardFields = json::fields<RestockCard>(
    json::required("suggestion_id", &RestockCard::suggestionId), json::required("group_id", &RestockCard::groupId),
    json::required("text", &RestockCard::text), json::required("product_key", &RestockCard::productKey),
    json::required("product_name", &RestockCard::productName), json::required("brand", &RestockCard::brand),
    json::required("merchant_domain", &RestockCard::merchantDomain), json::optional("price", &RestockCard::price),
    json::required("currency", &RestockCard::currency), json::required("price_source", &RestockCard::priceSource),
    json::required("url", &RestockCard::url), json::required("due_score", &RestockCard::dueScore),
    json::required("days_overdue", &RestockCard::daysOverdue),
    json::required("expected_interval_days", &RestockCard::expectedIntervalDays),
    json::required("created_at_ms", &RestockCard::createdAtMs));

// `last_price` and `last_purchased_at_ms` are optional separately, so one can arrive without the
// other; lastPurchaseText() therefore checks both.
const auto kRackCardFields = json::fields<RackCard>(
    json::required("suggestion_id", &RackCard::suggestionId), json::required("group_id", &RackCard::groupId),
    json::required("text", &RackCard::text), json::required("product_query", &RackCard::productQuery),
    json::required("quantity", &RackCard::quantity), json::optional("deadline_ms", &RackCard::deadlineMs),
    json::optional("price_cap", &RackCard::priceCap), json::optional("recipient", &RackCard::recipient),
    json::optional("last_price", &RackCard::lastPrice), json::required("currency", &RackCard::currency),
    json::optional("last_purchased_at_ms", &RackCard::lastPurchasedAtMs),
    json::required("purchase_count", &RackCard::purchaseCount), json::required("brand", &RackCard::brand),
    json::required("merchant_domain", &RackCard::merchantDomain), json::required("url", &RackCard::url),
    json::required("source", &RackCard::source), json::required("created_at_ms", &RackCard::createdAtMs),
    json::optional("order", &RackCard::order));

// Shared by the `order` of rack and ask cards. Either id may be missing, but an order without
// total, currency or time is malformed.
const auto kCardOrderFields = json::fields<CardOrder>(json::optional("run_id", &CardOrder::runId),
                                                      json::optional("order_id", &CardOrder::orderId),
                                                      json::required("total", &CardOrder::total),
                                                      json::required("currency", &CardOrder::currency),
                                                      json::required("ordered_at_ms", &CardOrder::orderedAtMs));

const auto kAskCardFields = json::fields<AskCard>(
    json::required("suggestion_id", &AskCard::suggestionId), json::required("group_id", &AskCard::groupId),
    json::required("text", &AskCard::text), json::required("person_name", &AskCard::personName),
    json::required("from_me", &AskCard::fromMe), json::required("platform", &AskCard::platform),
    json::required("excerpt", &AskCard::excerpt), json::required("asked_at_ms", &AskCard::askedAtMs),
    json::optional("order", &AskCard::order));

const auto kRestockPollResponseFields = json::fields<RestockPollResponse>(
    json::required("cards", &RestockPollResponse::cards), json::required("created", &RestockPollResponse::created));

const auto kRackPollResponseFields = json::fields<RackPollResponse>(json::required("cards", &RackPollResponse::cards));

const auto kAskPollResponseFields = json::fields<AskPollResponse>(json::required("cards", &AskPollResponse::cards));

// `card` is required even when `cards` is sent, which gives jottedCards() something to return in
// either case.
const auto kRackJotResponseFields = json::fields<RackJotResponse>(
    json::required("card", &RackJotResponse::card), json::required("duplicate", &RackJotResponse::duplicate),
    json::optional("cards", &RackJotResponse::cards));

const auto kRestockMuteResponseFields = json::fields<RestockMuteResponse>(
    json::required("product_key", &RestockMuteResponse::productKey),
    json::required("muted", &RestockMuteResponse::muted));

} // namespace

namespace {

// Dates of cards are shown in the user's locale and the application's time zone.
QString formatDate(qint64 ms, const QString& pattern)
{
    // The milliseconds name an instant, and the formatter's zone decides the day printed: 23:30
    // UTC on March 1 reads as March 2 in Berlin.
    return dateFormatter(pattern, false)->string(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

const QString kPurchaseProduct = QStringLiteral("purchase_product");
const QString kSuggestionType = QStringLiteral("suggestion");

// Fills in what the three kinds of card have in common. Target app, score and context are left to
// the caller, so a new kind of card must set them itself.
Suggestion baseSuggestion(const QString& id, const QString& groupId, const QString& text)
{
    Suggestion s;
    s.id = id;
    s.groupId = groupId;
    s.actionType = kPurchaseProduct;
    s.text = text;
    s.type = kSuggestionType;
    return s;
}

// Turns an empty text into an absent one, for suggestion members where absence stands for "not
// known".
std::optional<QString> nonEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// The blank after a code belongs to the prefix, so callers append the number directly: "EUR" gives
// "EUR " and then "EUR 12.50". The match is exact, so "usd" is treated like any other code and
// gives "usd ".
QString currencyPrefix(const QString& currency)
{
    if (currency == u"USD")
        return QStringLiteral("$");
    if (currency.isEmpty())
        return {};
    return currency + u' ';
}

// RestockCard

std::optional<QString> RestockCard::priceText() const
{
    // Tests presence, not value: a price of 0 still produces a text.
    if (!price)
        return std::nullopt;
    return currencyPrefix(currency) + fixedDecimals(*price, 2);
}

Suggestion RestockCard::asSuggestion() const
{
    Suggestion s = baseSuggestion(suggestionId, groupId, text);
    s.targetApp = QStringLiteral("email");
    // The one kind of card that brings its own score; rack and ask cards have no such field and
    // use a fixed 1.0.
    s.score = dueScore;
    s.context = QStringLiteral("[RESTOCK] ") + productName;
    return s;
}

QString RestockCard::notificationKey() const
{
    // Without this branch, all cards with an empty key would share the bare key "product:" and so
    // one notification. The suggestion id keeps them apart.
    if (productKey.isEmpty())
        return suggestionId;
    return QStringLiteral("product:") + productKey;
}

bool RestockCard::matchesProductKey(const QString& key) const
{
    return strict::textEqual(productKey, key);
}

json::Decoded<RestockCard> RestockCard::decode(const QJsonValue& value)
{
    return kRestockCardFields.decode(value);
}

QJsonObject RestockCard::encode() const
{
    return kRestockCardFields.encode(*this);
}

// RackCard

QString RackCard::currencyPrefix() const
{
    // The qualifier is needed: inside the class the member of the same name hides the free
    // function, and the call with an argument would not compile.
    return orvane::currencyPrefix(currency);
}

QStringList RackCard::detailParts() const
{
    QStringList parts;
    // A quantity of 1 goes without saying, and the default of 0 is left out in the same way.
    if (quantity >= 2)
        parts.append(QStringLiteral("×") + QString::number(quantity));
    if (deadlineMs)
        parts.append(QStringLiteral("by ") + formatDate(*deadlineMs, QStringLiteral("MMM d")));
    if (priceCap) {
        const double cap = *priceCap;
        // Whole caps drop their decimals, others show two: 25 gives "under $25" and 24.5 gives
        // "under $24.50".
        const bool whole = std::round(cap) == cap;
        parts.append(QStringLiteral("under ") + currencyPrefix() + QString::number(cap, 'f', whole ? 0 : 2));
    }
    return parts;
}

std::optional<QString> RackCard::lastPurchaseText() const
{
    if (!lastPrice || !lastPurchasedAtMs)
        return std::nullopt;
    // The month stands alone, without a year, so purchases made in March of different years read
    // alike.
    return QStringLiteral("last: ") + currencyPrefix() + fixedDecimals(*lastPrice, 2) + QStringLiteral(" · ")
           + formatDate(*lastPurchasedAtMs, QStringLiteral("MMM"));
}

Suggestion RackCard::asSuggestion() const
{
    Suggestion s = baseSuggestion(suggestionId, groupId, text);
    s.targetApp = QStringLiteral("email");
    s.score = 1.0;
    s.context = QStringLiteral("[RACK] ") + productQuery;
    return s;
}

json::Decoded<RackCard> RackCard::decode(const QJsonValue& value)
{
    return kRackCardFields.decode(value);
}

QJsonObject RackCard::encode() const
{
    return kRackCardFields.encode(*this);
}

// CardOrder

json::Decoded<CardOrder> CardOrder::decode(const QJsonValue& value)
{
    return kCardOrderFields.decode(value);
}

QJsonObject CardOrder::encode() const
{
    return kCardOrderFields.encode(*this);
}

// AskCard

Suggestion AskCard::asSuggestion() const
{
    Suggestion s = baseSuggestion(suggestionId, groupId, text);
    // Only the exact text "gmail" leads to email; other platforms, an empty one included, go to
    // chat.
    s.targetApp = platform == u"gmail" ? QStringLiteral("email") : QStringLiteral("chat");
    s.score = 1.0;
    // The excerpt is the better context because it quotes the conversation; the card's own text
    // stands in when there is none.
    s.context = excerpt.isEmpty() ? text : excerpt;
    s.personName = nonEmpty(personName);
    s.platform = nonEmpty(platform);
    return s;
}

// A strict order, as sorting needs: a card never precedes itself. The id decides between equal
// times, so the result does not depend on the order in which cards arrived. With times 200, 100
// and 200 and ids "b", "c" and "a", the sequence is "a", "b", "c".
bool askCardOrder(const AskCard& a, const AskCard& b)
{
    if (a.askedAtMs != b.askedAtMs)
        return a.askedAtMs > b.askedAtMs;
    return strict::textLess(a.suggestionId, b.suggestionId);
}

QList<AskCard> AskCard::inserted(QList<AskCard> cards) const
{
    // `cards` is this call's own parameter, so it can be moved on without another copy. Passing
    // askCardOrder here keeps the insertion in step with the order that other callers get from the
    // same function.
    return insertedInOrder(std::move(cards), *this, askCardOrder);
}

json::Decoded<AskCard> AskCard::decode(const QJsonValue& value)
{
    return kAskCardFields.decode(value);
}

QJsonObject AskCard::encode() const
{
    return kAskCardFields.encode(*this);
}

// Replies

json::Decoded<RestockPollResponse> RestockPollResponse::decode(const QJsonValue& value)
{
    return kRestockPollResponseFields.decode(value);
}

QJsonObject RestockPollResponse::encode() const
{
    return kRestockPollResponseFields.encode(*this);
}

json::Decoded<RackPollResponse> RackPollResponse::decode(const QJsonValue& value)
{
    return kRackPollResponseFields.decode(value);
}

QJsonObject RackPollResponse::encode() const
{
    return kRackPollResponseFields.encode(*this);
}

json::Decoded<AskPollResponse> AskPollResponse::decode(const QJsonValue& value)
{
    return kAskPollResponseFields.decode(value);
}

QJsonObject AskPollResponse::encode() const
{
    return kAskPollResponseFields.encode(*this);
}

QList<RackCard> RackJotResponse::jottedCards() const
{
    // An empty list counts as no list. When the list has entries it is returned alone: `card` is
    // not added to it, so a caller must not expect `card` as an extra entry.
    if (cards && !cards->isEmpty())
        return *cards;
    return {card};
}

json::Decoded<RackJotResponse> RackJotResponse::decode(const QJsonValue& value)
{
    return kRackJotResponseFields.decode(value);
}

QJsonObject RackJotResponse::encode() const
{
    return kRackJotResponseFields.encode(*this);
}

json::Decoded<RestockMuteResponse> RestockMuteResponse::decode(const QJsonValue& value)
{
    return kRestockMuteResponseFields.decode(value);
}

QJsonObject RestockMuteResponse::encode() const
{
    return kRestockMuteResponseFields.encode(*this);
}

} // namespace orvane
