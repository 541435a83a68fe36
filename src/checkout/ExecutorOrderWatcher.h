#pragma once

#include "platform/UserNotificationCenter.h"

namespace orvane {

// EXECUTOR_LOGIN: the store wants the user to log in; "Open" brings the browser forward. Built once.
const UserNotificationCategory& executorLoginCategory();

} // namespace orvane
