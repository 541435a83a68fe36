#pragma once

#include "buyer/BuyerPlaceholderView.h"

namespace orvane {

// The picks screen. This form lists the picks' titles until the screen is drawn in full.
class BuyerForYouView : public BuyerPlaceholderView {
    Q_OBJECT
public:
    BuyerForYouView(BuyerSurfaceModel* model, QWidget* parent = nullptr);

protected:
    QStringList lines() const override;
};

} // namespace orvane
