#pragma once

#include "platform/UserNotificationCenter.h"

namespace orvane {

// PERSON_MERGE, built once: the client's start-up set holds it and each merge suggestion adds it again.
const UserNotificationCategory& personMergeCategory();

} // namespace orvane
