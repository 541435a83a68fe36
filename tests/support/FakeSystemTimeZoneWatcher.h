#pragma once

#include "platform/SystemTimeZoneWatcher.h"

#include <memory>

namespace orvane {

// A system time-zone watcher the test fires by hand; `made` counts the watchers a factory made.
class FakeSystemTimeZoneWatcher : public SystemTimeZoneWatcher {
public:
    void fire() { emit changed(); }

    struct Factory {
        int made = 0;
        FakeSystemTimeZoneWatcher* last = nullptr;

        std::function<std::unique_ptr<SystemTimeZoneWatcher>()> make()
        {
            return [this] {
                auto watcher = std::make_unique<FakeSystemTimeZoneWatcher>();
                ++made;
                last = watcher.get();
                return watcher;
            };
        }
    };
};

} // namespace orvane
