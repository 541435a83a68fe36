#pragma once

#include "platform/UserNotificationCenter.h"

namespace orvane::PurchaseLinkDelivery {

// PURCHASE_LINK: a checkout link is ready to open. Built once.
const UserNotificationCategory& purchaseLinkCategory();

} // namespace orvane::PurchaseLinkDelivery
