#pragma once

#include <QWidget>

#include <memory>

namespace orvane {

class BasketPurchaseSheetModel;

// The content of the basket sheet's window; observes the model without keeping it alive.
class BasketPurchaseSheetView : public QWidget {
    Q_OBJECT
public:
    explicit BasketPurchaseSheetView(const std::shared_ptr<BasketPurchaseSheetModel>& model, QWidget* parent = nullptr);

    std::shared_ptr<BasketPurchaseSheetModel> model() const { return m_model.lock(); }

private:
    std::weak_ptr<BasketPurchaseSheetModel> m_model;
};

} // namespace orvane
