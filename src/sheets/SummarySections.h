#pragma once

// The read-only sections at the top of the purchase sheet: what was asked for (Intent), what was prepared
// (Product), why it fits (Best Fit) and on what evidence (Evidence). Each look is a pure function of the prepare
// reply; the widgets redraw from it whenever the model or the time zone changes.

#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"
#include "sheets/SheetBlocks.h"

#include <QList>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class AppTimeZoneRevision;
class CommercePurchaseSheetModel;

struct IntentLook {
    QString request;
    QList<SheetPillLook> pills;
    bool operator==(const IntentLook&) const = default;
};

// What the sheet draws of the purchase its press buys, from the sheet's shown purchase (ShownPurchase::onSheet) and
// nothing else: the whole title, the variant, the quantity, the store beside the merchant's name and the prices, each
// in the sheet's currency.
struct ProductLook {
    QString title;
    QString variant; // empty when none is drawn
    QString store;   // the store's domain beside the merchant's name, on a line of its own; empty when none
    SheetPillLook status;
    QList<FactLook> facts;
    QString reason;
    bool operator==(const ProductLook&) const = default;
};

struct BestFitLook {
    QString label;
    SheetPillLook pill;
    QList<FactLook> facts;
    QString reasonSymbol;
    SheetColor reasonSymbolColor = SheetColor::secondary;
    QStringList reasons; // the first four
    bool operator==(const BestFitLook&) const = default;
};

// Two rows of three cells.
struct EvidenceSectionLook {
    QList<EvidenceLook> cells;
    bool operator==(const EvidenceSectionLook&) const = default;
};

IntentLook intentLook(const CommercePrepareResponse& reply, const Suggestion& suggestion);
// `storePrice`: the store's price of one in hundredths, once its terms told one above the sheet's.
ProductLook productLook(const CommercePrepareResponse& reply, std::optional<qint64> storePrice = std::nullopt);
// None when the reply has no summary, or one with neither a label nor reasons.
std::optional<BestFitLook> bestFitLook(const CommercePrepareResponse& reply);
// The last order day is read in the application's effective time zone.
EvidenceSectionLook evidenceLook(const CommercePrepareResponse& reply);

// A section body that redraws itself whenever the model or the time zone changes; `redraw` decides whether the
// look moved and, if so, refills the body.
class SummarySection : public QWidget {
    Q_OBJECT
public:
    using Redraw = std::function<void(QVBoxLayout& body, const CommercePurchaseSheetModel& model)>;

    SummarySection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone, Redraw draw);

    void redraw();

private:
    CommercePurchaseSheetModel& m_model;
    Redraw m_redraw;
    QVBoxLayout* m_body = nullptr;
};

// A redraw for SummarySection that refills the body through `build` only when the look of the model moved since
// the last draw; no look leaves the body empty.
template <class Look>
SummarySection::Redraw redrawOnLookChange(std::function<std::optional<Look>(const CommercePurchaseSheetModel&)> look,
                                          std::function<void(QVBoxLayout&, const Look&)> build)
{
    auto shown = std::make_shared<std::optional<std::optional<Look>>>();
    return [look = std::move(look), build = std::move(build), shown](QVBoxLayout& body,
                                                                     const CommercePurchaseSheetModel& model) {
        std::optional<Look> now = look(model);
        if (shown->has_value() && **shown == now)
            return;
        *shown = now;
        clearLayout(&body);
        if (now)
            build(body, *now);
    };
}

QWidget* makeIntentSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* makeProductSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* makeBestFitSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);
QWidget* makeEvidenceSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone);

} // namespace orvane
