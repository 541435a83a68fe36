#pragma once

#include "buyer/BuyerCapsuleButton.h"

#include <functional>

namespace orvane {

// The outlined capsule of every secondary action on the buyer screens. A click runs `action`.
class BuyerOutlineButton : public BuyerCapsuleButton {
    Q_OBJECT
public:
    BuyerOutlineButton(const QString& label, qreal height, std::function<void()> action, QWidget* parent = nullptr);
};

} // namespace orvane
