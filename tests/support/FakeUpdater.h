#pragma once

#include "platform/Updater.h"

namespace orvane {

// An updater whose flags a test sets; `setCanCheck` announces a change as the live one would.
class FakeUpdater final : public Updater {
public:
    bool automatic = true;
    bool canCheck = true;
    int backgroundChecks = 0;
    int userChecks = 0;

    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void checkForUpdates() override { ++userChecks; }

    void setCanCheck(bool on)
    {
        if (on == canCheck)
            return;
        canCheck = on;
        emit canCheckForUpdatesChanged(on);
    }
};

} // namespace orvane
