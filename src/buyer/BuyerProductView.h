#pragma once

#include "buyer/BuyerPlaceholderView.h"
#include "buyer/CommerceBuyerPick.h"

namespace orvane {

// The product page of one pick. This form shows the pick's title until the page is drawn in full.
class BuyerProductView : public BuyerPlaceholderView {
    Q_OBJECT
public:
    BuyerProductView(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent = nullptr);

    const CommerceBuyerPick& pick() const { return m_pick; }

protected:
    QStringList lines() const override;

private:
    CommerceBuyerPick m_pick;
};

} // namespace orvane
