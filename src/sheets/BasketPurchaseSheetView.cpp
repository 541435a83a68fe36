#include "sheets/BasketPurchaseSheetView.h"

#include "sheets/BasketPurchaseSheetModel.h"

namespace orvane {

BasketPurchaseSheetView::BasketPurchaseSheetView(const std::shared_ptr<BasketPurchaseSheetModel>& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("basketSheet"));
}

} // namespace orvane
