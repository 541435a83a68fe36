#pragma once

#include "foundation/json/Json.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace orvane {

// One past purchase, rebuilt by the service from the user's e-mail receipts, or an order Nembry placed. The decoder
// fills defaults so a sparse item still shows; only a value of the wrong type fails it.
struct PurchaseHistoryItem {
    QString id; // a new upper-case UUID when the reply has none
    QString productName;
    QString merchant;
    std::optional<double> price;
    QString currency = QStringLiteral("USD");
    qint64 quantity = 1;
    std::optional<qint64> purchasedAtMs;
    // "nembry" for an order Nembry placed (its price is what was charged); empty for one read from a receipt.
    QString source;
    std::optional<QString> orderId;
    // The checkout run that placed an order Nembry placed.
    std::optional<QString> runId;

    static inline const QString kPlacedByNembry = QStringLiteral("nembry");
    bool placedByNembry() const { return source == kPlacedByNembry; }

    bool operator==(const PurchaseHistoryItem&) const = default;

    static json::Decoded<PurchaseHistoryItem> decode(const QJsonValue& value);
};

// Reply of the purchase-history endpoint.
struct PurchaseHistoryResponse {
    QList<PurchaseHistoryItem> purchases; // in the server's order
    qint64 totalPurchases = 0;            // the number of items when the reply has none

    static json::Decoded<PurchaseHistoryResponse> decode(const QJsonValue& value);
};

// What the client holds of the purchase history: nothing yet, a loaded page with the server's total, or a failed load.
class PurchaseHistoryLoad {
public:
    struct Loaded {
        QList<PurchaseHistoryItem> items;
        qint64 total = 0;
        bool operator==(const Loaded&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };

    PurchaseHistoryLoad() = default;
    static PurchaseHistoryLoad loaded(QList<PurchaseHistoryItem> items, qint64 total)
    {
        return PurchaseHistoryLoad(Loaded{std::move(items), total});
    }
    static PurchaseHistoryLoad idle() { return PurchaseHistoryLoad(Idle{}); }
    static PurchaseHistoryLoad failed() { return PurchaseHistoryLoad(Failed{}); }

    bool isIdle() const { return std::holds_alternative<Idle>(m_value); }
    bool isFailed() const { return std::holds_alternative<Failed>(m_value); }
    // The items and total of a loaded history; absent otherwise.
    const Loaded* loadedValue() const { return std::get_if<Loaded>(&m_value); }

    bool operator==(const PurchaseHistoryLoad&) const = default;

private:
    using Value = std::variant<Loaded, Idle, Failed>;
    explicit PurchaseHistoryLoad(Value v)
        : m_value(std::move(v))
    {
    }
    Value m_value = Idle{};
};

} // namespace orvane
