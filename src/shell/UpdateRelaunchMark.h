#pragma once

#include "platform/Updater.h"

#include <memory>

namespace orvane {

class Clock;
class Defaults;
class IdleUpdateInstall;

// The updater's delegate: marks an update relaunch for the next start, and hands an update that
// waits for the app to quit to IdleUpdateInstall, which installs it at a quiet moment.
class UpdateRelaunchMark final : public UpdaterDelegate {
public:
    static UpdateRelaunchMark& shared();

    UpdateRelaunchMark(std::shared_ptr<Defaults> defaults, std::shared_ptr<Clock> clock,
                       IdleUpdateInstall* idleInstall);

    void updaterWillRelaunchApplication() override;
    bool updaterWillInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) override;
    void updaterDidFinishUpdateCycle() override;

private:
    std::shared_ptr<Defaults> m_defaults;
    std::shared_ptr<Clock> m_clock;
    IdleUpdateInstall* m_idleInstall;
};

} // namespace orvane
