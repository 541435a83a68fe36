/*
 * Ties the click of an outlined capsule to a stored action; the action may be empty, which lets
 * BuyerNotThisButton pass nullptr and connect by itself.
 */
#include "buyer/BuyerOutlineButton.h"

namespace orvane {

BuyerOutlineButton::BuyerOutlineButton(const QString& label, qreal height, std::function<void()> action,
                                       QWidget* parent)
    : BuyerCapsuleButton(BuyerCapsuleKind::outline, label, height, parent)
{
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

} // namespace orvane
