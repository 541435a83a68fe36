#pragma once

#include "buyer/BuyerFact.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/CommerceBuyerPick.h"
#include "commerce/CommerceBuyingOption.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace orvane {

class BuyerOutlineButton;
class BuyerSurfaceModel;

// The offers listed: the loaded detail's when it has any, else the product's, else none.
QList<CommerceBuyingOption> storeOffers(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail);

// "Prices checked …" from the detail's time (only while the detail lists offers of its own) and the product's.
std::optional<QString> storePricesCheckedLine(const CommerceBuyerPick& pick,
                                              const std::optional<BuyerPickDetail>& detail, const QDateTime& now);

// The total, else the price followed by " + shipping", always in the product's currency; none without either.
std::optional<QString> storeOfferPriceText(const CommerceBuyingOption& offer, const std::optional<QString>& currency);

// One row of the list, as drawn.
struct BuyerStoreRow {
    QString store;      // the offer's own, even empty; the pick's store when the offer names none
    QString note;       // the product's offer note, on the first of two or more rows only
    QString summary;    // may be empty
    QString disclosure; // may be empty
    std::optional<QString> price;
    std::optional<BuyerOpenTarget> target; // none: no button

    bool operator==(const BuyerStoreRow&) const = default;
};

QList<BuyerStoreRow> storeRows(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail);

// Whether the product page shows its store list: only when there are offers to list.
bool storeListShown(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail);

// Opens a store's link in the browser; any refusal or failure becomes a line in the model's chat log.
void openStoreLink(BuyerSurfaceModel* model, const QString& link);

// "Where to buy it": one row per store offer, built once from the model as the page draws it.
class BuyerStoreList : public QWidget {
    Q_OBJECT
public:
    BuyerStoreList(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent = nullptr);

    const QList<BuyerStoreRow>& rows() const { return m_rows; }
    // The "Open ↗" button of each row, none where the row has no target.
    const QList<BuyerOutlineButton*>& openButtons() const { return m_openButtons; }
    // The prices-checked line, or none.
    QWidget* checkedLine() const { return m_checkedLine; }

private:
    QList<BuyerStoreRow> m_rows;
    QList<BuyerOutlineButton*> m_openButtons;
    QWidget* m_checkedLine = nullptr;
};

} // namespace orvane
