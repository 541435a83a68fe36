#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace orvane {

// One update the updater found.
struct UpdateItem {
    QString displayVersionString;
};

// The callbacks the application takes from the updater.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // The updater is about to relaunch the application.
    virtual void updaterWillRelaunchApplication() = 0;
    // An update will be installed when the application quits; `installNow` installs it at once.
    // Answering true means the application runs `installNow` itself, later.
    virtual bool updaterWillInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) = 0;
    // An update cycle (any kind of check) finished, with or without an error.
    virtual void updaterDidFinishUpdateCycle() = 0;
};

// The updater object of a controller. `canCheckForUpdatesChanged` follows every change of
// `canCheckForUpdates()`, on the GUI thread.
class Updater : public QObject {
    Q_OBJECT
public:
    ~Updater() override = default;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool canCheckForUpdates() const = 0;
    // False where no update source is configured: nothing is ever checked for or offered.
    virtual bool hasUpdateSource() const { return true; }
    virtual void checkForUpdatesInBackground() = 0;
    // User-initiated check.
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
};

// A standard updater controller: created without starting, started later.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    virtual void startUpdater() = 0;
    virtual bool isStarted() const = 0;
    virtual std::shared_ptr<Updater> updater() const = 0;

    // The live controller. No update source is configured on this platform: it logs one line when
    // started, can never check and never offers an update.
    static std::unique_ptr<UpdaterController> live(UpdaterDelegate* delegate);
};

} // namespace orvane
