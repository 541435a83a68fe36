/*
 * Supplies an update controller that cannot update: the automatic-check switch lives only in
 * memory, both check calls do nothing, and starting just sets a flag and logs a line.
 */
#include "platform/Updater.h"

#include "foundation/log/Log.h"

namespace orvane {

namespace {

class NoSourceUpdater final : public Updater {
public:
    bool automaticallyChecksForUpdates() const override { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { m_automatic = on; }
    bool canCheckForUpdates() const override { return false; }
    bool hasUpdateSource() const override { return false; }
    void checkForUpdatesInBackground() override {}
    void checkForUpdates() override {}

private:
    bool m_automatic = false;
};

class NoSourceUpdaterController final : public UpdaterController {
public:
    void startUpdater() override
    {
        // A repeated start returns here, so each controller logs its line once.
        if (m_started)
            return;
        m_started = true;
        systemLog(QStringLiteral("[Updater] no update source is configured; updates are off"));
    }
    bool isStarted() const override { return m_started; }
    std::shared_ptr<Updater> updater() const override { return m_updater; }

private:
    bool m_started = false;
    // Made with the controller, so updater() is usable before startUpdater().
    std::shared_ptr<NoSourceUpdater> m_updater = std::make_shared<NoSourceUpdater>();
};

} // namespace

// The delegate is neither stored nor called, so it may end before the controller does.
std::unique_ptr<UpdaterController> UpdaterController::live(UpdaterDelegate*)
{
    return std::make_unique<NoSourceUpdaterController>();
}

} // namespace orvane
