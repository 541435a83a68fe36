#pragma once

#include "platform/LoginItemService.h"

#include <memory>

namespace orvane {

// A login item that answers as scripted and counts registrations. Install it with
// FakeLoginItemService::Installed.
class FakeLoginItemService final : public LoginItemService {
public:
    bool isEnabled() override { return enabled; }

    std::expected<void, QString> registerItem() override
    {
        ++registerCalls;
        if (failure)
            return std::unexpected(*failure);
        enabled = true;
        return {};
    }

    std::expected<void, QString> unregisterItem() override
    {
        ++unregisterCalls;
        if (failure)
            return std::unexpected(*failure);
        enabled = false;
        return {};
    }

    bool enabled = false;
    std::optional<QString> failure; // every change fails with this description
    int registerCalls = 0;
    int unregisterCalls = 0;

    struct Installed {
        std::shared_ptr<FakeLoginItemService> fake = std::make_shared<FakeLoginItemService>();
        std::shared_ptr<LoginItemService> previous = LoginItemService::setCurrent(fake);
        ~Installed() { LoginItemService::setCurrent(previous); }
    };
};

} // namespace orvane
