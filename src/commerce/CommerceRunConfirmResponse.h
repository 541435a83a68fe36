#pragma once

#include "commerce/CommercePaymentRailSummary.h"
#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// An order as the server reports it with a confirmation.
struct CommerceOrderConfirmation {
    std::optional<QString> orderId;
    std::optional<QString> status;
    std::optional<double> total; // a number here, unlike the shopping agent's order
    std::optional<QString> currency;
    std::optional<QString> merchantDomain;
    std::optional<QString> provider;

    static json::Decoded<CommerceOrderConfirmation> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// Reply to confirming a run's purchase. The checkout flow also builds these itself, field by field, and applies them
// as if the server had sent them. The values compared are in CommerceRunVocabulary.h.
struct CommerceRunConfirmResponse {
    QString runId;
    QString state;
    QString stepKey;
    QString message; // the result shown once `settled`
    bool requiresUser = false;
    bool settled = false;
    std::optional<bool> idempotent;
    QStringList blockers; // unlike the step reply, the key must be there (possibly empty)
    QString safetyStatus; // likewise required here
    std::optional<QStringList> safetyChecks;
    std::optional<CommerceOrderConfirmation> order;
    std::optional<CommerceOrderConfirmation> orderConfirmation;
    std::optional<CommercePaymentRailSummary> paymentRailSummary;

    static json::Decoded<CommerceRunConfirmResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
