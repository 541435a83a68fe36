#include "commerce/CommerceCards.h"

#include "foundation/strict/TextOrder.h"
#include "uikit/AppTimeZone.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Dates of cards are shown in the user's locale and the application's time zone.
QString formatDate(qint64 ms, const QString& pattern)
{
    return dateFormatter(pattern, false)->string(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

// "%.2f" without the process's numeric locale.
QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

const QString kPurchaseProduct = QStringLiteral("purchase_product");
const QString kSuggestionType = QStringLiteral("suggestion");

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

std::optional<QString> nonEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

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
    if (!price)
        return std::nullopt;
    return currencyPrefix(currency) + twoDecimals(*price);
}

Suggestion RestockCard::asSuggestion() const
{
    Suggestion s = baseSuggestion(suggestionId, groupId, text);
    s.targetApp = QStringLiteral("email");
    s.score = dueScore;
    s.context = QStringLiteral("[RESTOCK] ") + productName;
    return s;
}

QString RestockCard::notificationKey() const
{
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
    json::ObjectReader r(value);
    RestockCard c;
    r.read(QStringLiteral("suggestion_id"), c.suggestionId);
    r.read(QStringLiteral("group_id"), c.groupId);
    r.read(QStringLiteral("text"), c.text);
    r.read(QStringLiteral("product_key"), c.productKey);
    r.read(QStringLiteral("product_name"), c.productName);
    r.read(QStringLiteral("brand"), c.brand);
    r.read(QStringLiteral("merchant_domain"), c.merchantDomain);
    r.read(QStringLiteral("price"), c.price);
    r.read(QStringLiteral("currency"), c.currency);
    r.read(QStringLiteral("price_source"), c.priceSource);
    r.read(QStringLiteral("url"), c.url);
    r.read(QStringLiteral("due_score"), c.dueScore);
    r.read(QStringLiteral("days_overdue"), c.daysOverdue);
    r.read(QStringLiteral("expected_interval_days"), c.expectedIntervalDays);
    r.read(QStringLiteral("created_at_ms"), c.createdAtMs);
    return r.finish(std::move(c));
}

QJsonObject RestockCard::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("suggestion_id"), suggestionId);
    json::put(o, QStringLiteral("group_id"), groupId);
    json::put(o, QStringLiteral("text"), text);
    json::put(o, QStringLiteral("product_key"), productKey);
    json::put(o, QStringLiteral("product_name"), productName);
    json::put(o, QStringLiteral("brand"), brand);
    json::put(o, QStringLiteral("merchant_domain"), merchantDomain);
    json::put(o, QStringLiteral("price"), price);
    json::put(o, QStringLiteral("currency"), currency);
    json::put(o, QStringLiteral("price_source"), priceSource);
    json::put(o, QStringLiteral("url"), url);
    json::put(o, QStringLiteral("due_score"), dueScore);
    json::put(o, QStringLiteral("days_overdue"), daysOverdue);
    json::put(o, QStringLiteral("expected_interval_days"), expectedIntervalDays);
    json::put(o, QStringLiteral("created_at_ms"), createdAtMs);
    return o;
}

// RackCard

QString RackCard::currencyPrefix() const
{
    return orvane::currencyPrefix(currency);
}

QStringList RackCard::detailParts() const
{
    QStringList parts;
    if (quantity >= 2)
        parts.append(QStringLiteral("×") + QString::number(quantity));
    if (deadlineMs)
        parts.append(QStringLiteral("by ") + formatDate(*deadlineMs, QStringLiteral("MMM d")));
    if (priceCap) {
        const double cap = *priceCap;
        const bool whole = std::round(cap) == cap;
        parts.append(QStringLiteral("under ") + currencyPrefix() + QString::number(cap, 'f', whole ? 0 : 2));
    }
    return parts;
}

std::optional<QString> RackCard::lastPurchaseText() const
{
    if (!lastPrice || !lastPurchasedAtMs)
        return std::nullopt;
    return QStringLiteral("last: ") + currencyPrefix() + twoDecimals(*lastPrice) + QStringLiteral(" · ")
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
    json::ObjectReader r(value);
    RackCard c;
    r.read(QStringLiteral("suggestion_id"), c.suggestionId);
    r.read(QStringLiteral("group_id"), c.groupId);
    r.read(QStringLiteral("text"), c.text);
    r.read(QStringLiteral("product_query"), c.productQuery);
    r.read(QStringLiteral("quantity"), c.quantity);
    r.read(QStringLiteral("deadline_ms"), c.deadlineMs);
    r.read(QStringLiteral("price_cap"), c.priceCap);
    r.read(QStringLiteral("recipient"), c.recipient);
    r.read(QStringLiteral("last_price"), c.lastPrice);
    r.read(QStringLiteral("currency"), c.currency);
    r.read(QStringLiteral("last_purchased_at_ms"), c.lastPurchasedAtMs);
    r.read(QStringLiteral("purchase_count"), c.purchaseCount);
    r.read(QStringLiteral("brand"), c.brand);
    r.read(QStringLiteral("merchant_domain"), c.merchantDomain);
    r.read(QStringLiteral("url"), c.url);
    r.read(QStringLiteral("source"), c.source);
    r.read(QStringLiteral("created_at_ms"), c.createdAtMs);
    return r.finish(std::move(c));
}

QJsonObject RackCard::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("suggestion_id"), suggestionId);
    json::put(o, QStringLiteral("group_id"), groupId);
    json::put(o, QStringLiteral("text"), text);
    json::put(o, QStringLiteral("product_query"), productQuery);
    json::put(o, QStringLiteral("quantity"), quantity);
    json::put(o, QStringLiteral("deadline_ms"), deadlineMs);
    json::put(o, QStringLiteral("price_cap"), priceCap);
    json::put(o, QStringLiteral("recipient"), recipient);
    json::put(o, QStringLiteral("last_price"), lastPrice);
    json::put(o, QStringLiteral("currency"), currency);
    json::put(o, QStringLiteral("last_purchased_at_ms"), lastPurchasedAtMs);
    json::put(o, QStringLiteral("purchase_count"), purchaseCount);
    json::put(o, QStringLiteral("brand"), brand);
    json::put(o, QStringLiteral("merchant_domain"), merchantDomain);
    json::put(o, QStringLiteral("url"), url);
    json::put(o, QStringLiteral("source"), source);
    json::put(o, QStringLiteral("created_at_ms"), createdAtMs);
    return o;
}

// AskCard

Suggestion AskCard::asSuggestion() const
{
    Suggestion s = baseSuggestion(suggestionId, groupId, text);
    s.targetApp = platform == u"gmail" ? QStringLiteral("email") : QStringLiteral("chat");
    s.score = 1.0;
    s.context = excerpt.isEmpty() ? text : excerpt;
    s.personName = nonEmpty(personName);
    s.platform = nonEmpty(platform);
    return s;
}

bool askCardOrder(const AskCard& a, const AskCard& b)
{
    if (a.askedAtMs != b.askedAtMs)
        return a.askedAtMs > b.askedAtMs;
    return strict::textLess(a.suggestionId, b.suggestionId);
}

QList<AskCard> AskCard::inserted(QList<AskCard> cards) const
{
    const bool listed = std::any_of(cards.cbegin(), cards.cend(),
        [this](const AskCard& c) { return strict::textEqual(c.suggestionId, suggestionId); });
    if (listed)
        return cards;
    cards.append(*this);
    std::stable_sort(cards.begin(), cards.end(), askCardOrder);
    return cards;
}

json::Decoded<AskCard> AskCard::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    AskCard c;
    r.read(QStringLiteral("suggestion_id"), c.suggestionId);
    r.read(QStringLiteral("group_id"), c.groupId);
    r.read(QStringLiteral("text"), c.text);
    r.read(QStringLiteral("person_name"), c.personName);
    r.read(QStringLiteral("from_me"), c.fromMe);
    r.read(QStringLiteral("platform"), c.platform);
    r.read(QStringLiteral("excerpt"), c.excerpt);
    r.read(QStringLiteral("asked_at_ms"), c.askedAtMs);
    return r.finish(std::move(c));
}

QJsonObject AskCard::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("suggestion_id"), suggestionId);
    json::put(o, QStringLiteral("group_id"), groupId);
    json::put(o, QStringLiteral("text"), text);
    json::put(o, QStringLiteral("person_name"), personName);
    json::put(o, QStringLiteral("from_me"), fromMe);
    json::put(o, QStringLiteral("platform"), platform);
    json::put(o, QStringLiteral("excerpt"), excerpt);
    json::put(o, QStringLiteral("asked_at_ms"), askedAtMs);
    return o;
}

// Replies

json::Decoded<RestockPollResponse> RestockPollResponse::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    RestockPollResponse p;
    r.read(QStringLiteral("cards"), p.cards);
    r.read(QStringLiteral("created"), p.created);
    return r.finish(std::move(p));
}

QJsonObject RestockPollResponse::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("cards"), cards);
    json::put(o, QStringLiteral("created"), created);
    return o;
}

json::Decoded<RackPollResponse> RackPollResponse::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    RackPollResponse p;
    r.read(QStringLiteral("cards"), p.cards);
    return r.finish(std::move(p));
}

QJsonObject RackPollResponse::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("cards"), cards);
    return o;
}

json::Decoded<AskPollResponse> AskPollResponse::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    AskPollResponse p;
    r.read(QStringLiteral("cards"), p.cards);
    return r.finish(std::move(p));
}

QJsonObject AskPollResponse::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("cards"), cards);
    return o;
}

QList<RackCard> RackJotResponse::jottedCards() const
{
    if (cards && !cards->isEmpty())
        return *cards;
    return {card};
}

json::Decoded<RackJotResponse> RackJotResponse::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    RackJotResponse p;
    r.read(QStringLiteral("card"), p.card);
    r.read(QStringLiteral("duplicate"), p.duplicate);
    r.read(QStringLiteral("cards"), p.cards);
    return r.finish(std::move(p));
}

QJsonObject RackJotResponse::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("card"), card);
    json::put(o, QStringLiteral("duplicate"), duplicate);
    json::put(o, QStringLiteral("cards"), cards);
    return o;
}

json::Decoded<RestockMuteResponse> RestockMuteResponse::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    RestockMuteResponse p;
    r.read(QStringLiteral("product_key"), p.productKey);
    r.read(QStringLiteral("muted"), p.muted);
    return r.finish(std::move(p));
}

QJsonObject RestockMuteResponse::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("product_key"), productKey);
    json::put(o, QStringLiteral("muted"), muted);
    return o;
}

} // namespace orvane
