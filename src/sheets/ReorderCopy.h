#pragma once

#include <QString>

#include <optional>

namespace orvane {

class MomentPurchaseSheetModel;

// Every text and switch of the reorder window, read afresh from its model at each redraw. Pure.
struct ReorderCopy {
    // A detail row's value.
    struct Detail {
        enum class Kind { checking, notSet, text };
        Kind kind = Kind::notSet;
        QString text; // text only
        bool operator==(const Detail&) const = default;
    };
    // The line under the price.
    struct Comparison {
        enum class Kind { absent, same, text };
        Kind kind = Kind::absent;
        QString text; // text only
        bool operator==(const Comparison&) const = default;
    };

    QString storeName;
    QString productLine;
    std::optional<QString> productSubtitle;
    std::optional<QString> priceText;
    Comparison priceComparison;
    Detail payWithText;
    Detail arrivalText;
    QString safetyText;
    std::optional<QString> capText;
    bool opensStore = false;
    QString primaryTitle;
    bool primaryEnabled = false;
    bool orderSettled = false;
    std::optional<QString> statusText;

    static ReorderCopy of(const MomentPurchaseSheetModel& model);
};

} // namespace orvane
