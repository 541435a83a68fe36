#include "purchases/RestockNotificationHandler.h"

namespace orvane {

std::shared_ptr<RestockNotificationHandler> RestockNotificationHandler::shared()
{
    static const std::shared_ptr<RestockNotificationHandler> handler = std::make_shared<RestockNotificationHandler>();
    return handler;
}

void RestockNotificationHandler::didReceive(const UserNotificationResponse& /*response*/)
{
}

} // namespace orvane
