#pragma once

#include "buyer/BuyerSurfaceModel.h"
#include "buyer/CommerceBuyerPick.h"

#include <QPointer>
#include <QWidget>

namespace orvane {

// The buy confirmation over the whole buyer window. This form shows the pick's title on a card over a dimmed
// window until the sheet is drawn in full.
class BuyerBuySheet : public QWidget {
    Q_OBJECT
public:
    BuyerBuySheet(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent = nullptr);

    BuyerSurfaceModel* model() const { return m_model; }
    const CommerceBuyerPick& pick() const { return m_pick; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<BuyerSurfaceModel> m_model;
    CommerceBuyerPick m_pick;
};

} // namespace orvane
