#pragma once

#include "buyer/BuyerPlaceholderView.h"

namespace orvane {

// The overview of all picks. This form lists the picks' titles until the overview is drawn in full.
class BuyerOverviewView : public BuyerPlaceholderView {
    Q_OBJECT
public:
    BuyerOverviewView(BuyerSurfaceModel* model, QWidget* parent = nullptr);

protected:
    QStringList lines() const override;
};

} // namespace orvane
