#pragma once

#include "engine/Suggestion.h"
#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// The three kinds of buying card the cloud API offers. Each card's identity is its `suggestionId`: everything that
// matches cards matches by that id alone.

// A product from the user's receipts that looks due to be reordered.
struct RestockCard {
    QString suggestionId;
    QString groupId;
    QString text;
    QString productKey;
    QString productName;
    QString brand;
    QString merchantDomain;
    std::optional<double> price;
    QString currency;
    QString priceSource;
    QString url;
    double dueScore = 0;
    double daysOverdue = 0;
    double expectedIntervalDays = 0;
    qint64 createdAtMs = 0;

    const QString& id() const { return suggestionId; }

    // "$12.50", "EUR 12.50", "12.50"; absent without a price.
    std::optional<QString> priceText() const;
    Suggestion asSuggestion() const;
    // "product:" + the product key, or the bare suggestion id when the key is empty; the cards of one product share one
    // notification.
    QString notificationKey() const;
    // The whole key, case and blanks counting.
    bool matchesProductKey(const QString& key) const;

    static json::Decoded<RestockCard> decode(const QJsonValue& value);
    QJsonObject encode() const;

    // Equal in every field: a card that comes back under its id with a new price or text differs.
    bool operator==(const RestockCard&) const = default;
};

// The order Nembry placed for a card, as the service marks the card once the order is in.
struct CardOrder {
    std::optional<QString> runId;
    std::optional<QString> orderId;
    QString total; // what was charged, tax and shipping included, as the store showed it
    QString currency;
    qint64 orderedAtMs = 0;

    static json::Decoded<CardOrder> decode(const QJsonValue& value);
    QJsonObject encode() const;

    bool operator==(const CardOrder&) const = default;
};

// An item the user jotted down to buy.
struct RackCard {
    QString suggestionId;
    QString groupId;
    QString text;
    QString productQuery;
    qint64 quantity = 0;
    std::optional<qint64> deadlineMs;
    std::optional<double> priceCap;
    std::optional<QString> recipient;
    std::optional<double> lastPrice;
    QString currency;
    std::optional<qint64> lastPurchasedAtMs;
    qint64 purchaseCount = 0;
    QString brand;
    QString merchantDomain;
    QString url;
    QString source;
    qint64 createdAtMs = 0;
    std::optional<CardOrder> order; // the service's mark once an order for the item is in

    const QString& id() const { return suggestionId; }

    QString currencyPrefix() const;
    // Quantity, deadline and price cap, each only when it says something: "×3", "by Mar 4", "under $25".
    QStringList detailParts() const;
    // "last: $12.99 · Mar"; absent unless both the last price and its date are known.
    std::optional<QString> lastPurchaseText() const;
    Suggestion asSuggestion() const;

    static json::Decoded<RackCard> decode(const QJsonValue& value);
    QJsonObject encode() const;

    // Equal in every field: a card that comes back under its id with a new price or text differs.
    bool operator==(const RackCard&) const = default;
};

// Something a person asked the user to get, found in a conversation.
struct AskCard {
    QString suggestionId;
    QString groupId;
    QString text;
    QString personName;
    bool fromMe = false;
    QString platform;
    QString excerpt;
    qint64 askedAtMs = 0;
    // Set once Nembry ordered it.
    std::optional<CardOrder> order;

    const QString& id() const { return suggestionId; }

    Suggestion asSuggestion() const;
    // `cards` with this card put back: unchanged when a card with this id is already there, otherwise appended and
    // sorted newest first, equal times by id ascending.
    QList<AskCard> inserted(QList<AskCard> cards) const;

    static json::Decoded<AskCard> decode(const QJsonValue& value);
    QJsonObject encode() const;

    // Equal in every field: a card that comes back under its id with a new price or text differs.
    bool operator==(const AskCard&) const = default;
};

// Newest `askedAtMs` first, equal times by `suggestionId` ascending.
bool askCardOrder(const AskCard& a, const AskCard& b);

// "$" for "USD" exactly, nothing for an empty code, otherwise the code and a blank.
QString currencyPrefix(const QString& currency);

struct RestockPollResponse {
    QList<RestockCard> cards;
    qint64 created = 0; // unused, but a reply without it is malformed

    static json::Decoded<RestockPollResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

struct RackPollResponse {
    QList<RackCard> cards;

    static json::Decoded<RackPollResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

struct AskPollResponse {
    QList<AskCard> cards;

    static json::Decoded<AskPollResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

struct RackJotResponse {
    RackCard card;
    bool duplicate = false;
    std::optional<QList<RackCard>> cards;

    // What the jot produced: `cards` when present and not empty, else the single `card`.
    QList<RackCard> jottedCards() const;

    static json::Decoded<RackJotResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

struct RestockMuteResponse {
    QString productKey;
    bool muted = false;

    static json::Decoded<RestockMuteResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
