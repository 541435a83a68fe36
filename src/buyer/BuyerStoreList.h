#pragma once

#include "buyer/BuyerPickDetail.h"
#include "buyer/CommerceBuyerPick.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace orvane {

class BuyerSurfaceModel;

// Whether the product page shows its store list: only when there are offers to list.
bool storeListShown(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail);

// Opens a store's link in the browser; any refusal or failure becomes a line in the model's chat log.
void openStoreLink(BuyerSurfaceModel* model, const QString& link);

// "Where to buy it": one row per store offer, built once from the model as the page draws it.
class BuyerStoreList : public QWidget {
    Q_OBJECT
public:
    BuyerStoreList(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent = nullptr);
};

} // namespace orvane
