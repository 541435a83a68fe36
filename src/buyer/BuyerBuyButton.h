#pragma once

#include "buyer/BuyerCapsuleButton.h"

#include <functional>

namespace orvane {

// The filled capsule that buys: the dashed ring and dot, then the label. A click runs `action`.
class BuyerBuyButton : public BuyerCapsuleButton {
    Q_OBJECT
public:
    BuyerBuyButton(const QString& label, qreal height, std::function<void()> action, QWidget* parent = nullptr);
};

} // namespace orvane
