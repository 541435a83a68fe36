#pragma once

#include "buyer/CommerceBuyerPick.h"

#include <QWidget>

namespace orvane {

class BuyerSurfaceModel;

// The row of actions under the product page, built once from the model and the page's pick as the page draws it.
// The page gives the row its padding and the hairline above it.
class BuyerActionBar : public QWidget {
    Q_OBJECT
public:
    BuyerActionBar(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent = nullptr);
};

} // namespace orvane
