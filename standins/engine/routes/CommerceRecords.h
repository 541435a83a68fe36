#pragma once

#include "EngineService.h"
#include "RouteTable.h"

#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

namespace orvane::engine {

// What the intent routes and the checkout-run routes share: an account's commerce records and the intent a run is
// started from.
namespace commerce_records {

inline const QString kPurchasable = QStringLiteral("purchasable");
inline const QString kIntent = QStringLiteral("intent");

EngineReply notFound(const QString& what, const QString& id);
EngineReply refusal(const QString& code);

// One account's commerce records as the routes use them.
struct Commerce {
    Commerce(EngineService& engine, const RouteCall& call)
        : service(engine)
        , user(call.caller->userId)
    {
    }

    std::expected<std::optional<QJsonObject>, StoreError> get(const QString& kind, const QString& key)
    {
        return service.store().commerceRecord(user, kind, key);
    }

    // The record, or the reply that says why there is none.
    std::expected<QJsonObject, EngineReply> named(const QString& kind, const QString& key, const QString& what)
    {
        auto found = get(kind, key);
        if (!found)
            return std::unexpected(storageFailure(found.error()));
        if (!*found)
            return std::unexpected(notFound(what, key));
        return **found;
    }

    std::optional<EngineReply> put(const QString& kind, const QString& key, const QJsonObject& record)
    {
        if (auto r = service.store().putCommerceRecord(user, kind, key, record); !r)
            return storageFailure(r.error());
        return std::nullopt;
    }

    EngineService& service;
    QString user;
};

QJsonObject candidateOf(const QJsonObject& purchasable, const QString& id);

// The store's own search for a product.
QString storeSearchPage(const QString& domain, const QString& product);

// The store page of a candidate: its pick's product page, or the store's search for it when no pick names one.
QString productPageOf(const QJsonObject& purchasable, const QJsonObject& candidate);

// The intent as the app reads it, from its stored record.
QJsonObject intentReply(const QJsonObject& record);

// The intent and the suggestion it was made from.
struct IntentAndSuggestion {
    QJsonObject record;
    QJsonObject purchasable;
};

std::expected<IntentAndSuggestion, EngineReply> intentNamed(Commerce& commerce, const QString& intentId);

} // namespace commerce_records

} // namespace orvane::engine
