#pragma once

#include "platform/UserNotificationCenter.h"

#include <memory>

namespace orvane {

// The application's one notification delegate: every response to its notifications arrives here.
class RestockNotificationHandler final : public UserNotificationCenterDelegate {
public:
    // Made on first use; lives as long as the application.
    static std::shared_ptr<RestockNotificationHandler> shared();

    void didReceive(const UserNotificationResponse& response) override;
};

} // namespace orvane
