#pragma once

// What the checkout will do and whether it is safe to go on: the plan (or the search of a search-only fallback),
// the safety checklist and the next step. Pure functions of the model, evaluated afresh on every redraw.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

class PurchaseBlockModel;
struct CommercePrepareResponse;

// One check of the Safety section; its title identifies it within the checklist.
struct SafetyDisplayRow {
    QString title;
    QString value;
    bool passed = false;
    bool operator==(const SafetyDisplayRow&) const = default;
};

// The seven checks, then "Paused" when the reply's warnings or the run step's blockers name anything.
QList<SafetyDisplayRow> safetyRows(const PurchaseBlockModel& model, const CommercePrepareResponse& reply);

// The one sentence that tells the user what to do now, first match wins.
QString nextStepText(const PurchaseBlockModel& model, const CommercePrepareResponse& reply);

struct SearchLook {
    QString sentence;
    // Shown as plain text, never as a link.
    std::optional<QString> url;
    bool operator==(const SearchLook&) const = default;
};

SearchLook searchLook(const CommercePrepareResponse& reply);

struct CheckoutPlanLook {
    // Only for an empty plan.
    std::optional<QString> emptyText;
    QStringList steps;
    // The copy of the most important warning, when there are any.
    std::optional<QString> warning;
    bool operator==(const CheckoutPlanLook&) const = default;
};

CheckoutPlanLook checkoutPlanLook(const CommercePrepareResponse& reply);

} // namespace orvane
