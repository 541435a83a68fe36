#include "checkout/ExecutorOrderWatcher.h"

namespace orvane {

const UserNotificationCategory& executorLoginCategory()
{
    static const UserNotificationCategory category {
        QStringLiteral("EXECUTOR_LOGIN"),
        { { QStringLiteral("EXECUTOR_LOGIN_OPEN"), QStringLiteral("Open"), true } },
    };
    return category;
}

} // namespace orvane
