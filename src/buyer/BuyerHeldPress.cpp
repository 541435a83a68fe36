#include "buyer/BuyerHeldPress.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <utility>

namespace orvane {

bool afterHeldPress(QWidget* area, QObject* context, const std::function<void()>& then)
{
    if (!area)
        return false;
    for (QAbstractButton* button : area->findChildren<QAbstractButton*>()) {
        if (!button->isDown())
            continue;
        // Released is said before clicked: the click acts on what the user pressed, then the area is redrawn.
        auto ran = std::make_shared<bool>(false);
        const auto once = [ran, then] {
            if (!std::exchange(*ran, true) && then)
                then();
        };
        QObject::connect(button, &QAbstractButton::released, context, once, Qt::SingleShotConnection);
        QObject::connect(button, &QObject::destroyed, context, once, Qt::SingleShotConnection);
        return true;
    }
    return false;
}

} // namespace orvane
