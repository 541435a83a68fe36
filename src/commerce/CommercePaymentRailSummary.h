#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// The state of the payment rail for one purchase, carried by the prepare reply and by the run confirmation.
struct CommercePaymentRailSummary {
    // Values of `status` that readers tell apart; any other is shown as assist-only, and an absent summary reads as
    // kStatusCheckoutAssistOnly.
    static constexpr QLatin1StringView kStatusReady{"ready"};
    static constexpr QLatin1StringView kStatusSearchOnly{"search_only"};
    static constexpr QLatin1StringView kStatusBlocked{"blocked"};
    static constexpr QLatin1StringView kStatusCheckoutAssistOnly{"checkout_assist_only"};

    QString rail;
    QString status;
    QString label;
    QString provider;
    std::optional<double> amountCap;
    QString currency; // of the cap
    QString merchantScope;
    QStringList blockers;
    bool requiresUser = false;
    bool safeForConfirm = false;
    QString reason;
    std::optional<QString> mechanism;
    std::optional<QString> outcome;

    static json::Decoded<CommercePaymentRailSummary> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
