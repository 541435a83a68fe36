#pragma once

#include "foundation/json/Json.h"
#include "mandate/PurchaseTerms.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// Reply to one step of a checkout run. The values compared in `state`, `step_key`, `mechanism` and `outcome` are in
// CommerceRunVocabulary.h.
struct CommerceRunStepResponse {
    QString runId;
    QString state;
    QString stepKey; // the step the run now stands at
    QString message;
    std::optional<QString> openUrl;         // the store's checkout, a cart or a product page
    std::optional<QString> goLink;          // the same purchase, for the user's phone
    std::optional<QString> selfChatChannel; // with `goLink`, lets the purchase link be sent to the user
    std::optional<bool> prefillApplied;
    bool requiresUser = false;
    std::optional<QStringList> blockers; // absent and empty both mean none
    std::optional<QString> safetyStatus;
    std::optional<QStringList> safetyChecks;
    std::optional<PurchaseTerms> signingTerms; // what this device signs before the shopping agent may pay
    std::optional<QString> mechanism;          // absent or empty: the route chosen from the prepare reply holds
    std::optional<QString> outcome;
    std::optional<QString> affiliateDisclosure;
    std::optional<QString> cloudJobId;
    std::optional<bool> phonePushAvailable; // a ready-to-pay push can be sent for the run
    // The store's own checkout names what it charges, tax and shipping included, before the user places the order.
    std::optional<QString> checkoutTotal; // decimal text
    std::optional<QString> checkoutCurrency;

    static json::Decoded<CommerceRunStepResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
