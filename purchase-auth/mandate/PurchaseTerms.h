#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The purchase as the cloud API states it when it asks the application to sign. Not checked
// here: a mandate built from it is (see PurchaseMandate).
struct PurchaseTerms {
    QString runID;
    QString merchantOrigin;
    std::optional<QString> productID;
    std::optional<QString> variantID;
    QString title;
    QString options;
    qint64 quantity = 0;
    QString confirmedTotal;
    QString confirmedGrandTotal;
    QString unitPrice;
    QString currency;

    // Keys are the snake_case field names; product_id and variant_id may be absent or null.
    static json::Decoded<PurchaseTerms> decode(const QJsonValue& value);
    // Absent optionals are left out.
    QJsonObject encode() const;

    friend bool operator==(const PurchaseTerms&, const PurchaseTerms&) = default;
};

} // namespace orvane
