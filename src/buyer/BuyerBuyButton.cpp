/*
 * Builds the buy capsule and runs the caller's action on its click; with an empty action a click
 * does nothing.
 */
#include "buyer/BuyerBuyButton.h"

namespace orvane {

BuyerBuyButton::BuyerBuyButton(const QString& label, qreal height, std::function<void()> action, QWidget* parent)
    : BuyerCapsuleButton(BuyerCapsuleKind::buy, label, height, parent)
{
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

} // namespace orvane
