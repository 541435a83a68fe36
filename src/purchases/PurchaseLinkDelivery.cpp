#include "purchases/PurchaseLinkDelivery.h"

namespace orvane::PurchaseLinkDelivery {

const UserNotificationCategory& purchaseLinkCategory()
{
    static const UserNotificationCategory category {
        QStringLiteral("PURCHASE_LINK"),
        {
            { QStringLiteral("PURCHASE_LINK_OPEN"), QStringLiteral("Open"), true },
            { QStringLiteral("PURCHASE_LINK_NOT_NOW"), QStringLiteral("Not now"), false },
        },
    };
    return category;
}

} // namespace orvane::PurchaseLinkDelivery
