#pragma once

#include "foundation/time/Scheduler.h"
#include "sources/OtpOffers.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Clock;
class Defaults;
class UserNotificationCenter;

// Once a second, on the GUI thread: removes stale offer files of the outside agent and the native host's used-code
// records, remembers the current offers by job id, and tells the user when the host handed a code out.
class OtpOfferWatcher final : public QObject {
    Q_OBJECT
public:
    // What the watcher reads and runs on; each function is called afresh at each use.
    struct Dependencies {
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<Clock> clock;
        std::function<std::shared_ptr<Defaults>()> defaults;
        std::function<QString()> configDirectory;
        std::function<QString()> usedCodeDirectory;
        // The signed-in user id (the session's subject); none when signed out.
        std::function<std::optional<QString>()> signedInUser;
        std::function<bool()> isQASidecar;
        std::function<std::optional<QString>()> bundleIdentifier;
        std::function<QString()> bundlePath;
        std::function<std::shared_ptr<UserNotificationCenter>()> notificationCenter;

        static Dependencies live();
    };

    static constexpr const char* kNotificationPrefix = "otp-used-";

    explicit OtpOfferWatcher(Dependencies dependencies, QObject* parent = nullptr);

    // The application's watcher, on live dependencies; it lives to the end of the process.
    static OtpOfferWatcher& shared();
    // Tests run the shared watcher on their own dependencies.
    void setDependencies(Dependencies dependencies);

    // Set once by start(); never stopped.
    std::optional<TimerHandle> timer;
    // The offers found valid by the last scan, by job id. The account wipe takes them and empties the map.
    QMap<QString, OtpOffers::Offer> offers;

    // Starts the 1-second timer, unless in QA-sidecar mode, already started or not running from the bundle.
    void start();
    // Queues a scan on the GUI thread with the current time and the host's used-code folder.
    void tick();
    // One pass over the offer and used-code folders. `now` in seconds since 1970.
    void scan(double now, const QString& usedCodeDirectory);

private:
    bool runsFromBundle() const;
    void announce(const QString& store, const QString& jobID, bool explain, const QString& userID);

    Dependencies m_deps;
};

} // namespace orvane
