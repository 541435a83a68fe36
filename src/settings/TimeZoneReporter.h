#pragma once

#include "engine/TimeZoneServerReply.h"
#include "foundation/time/UserTimezoneSettings.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class SystemTimeZoneWatcher;

// Tells the server which zone this computer is in and brings the account's answer back into the app's effective
// zone. One shared reporter for the whole run: started at launch, asked again after each sign-in, on each change of
// the system zone and when the card turns following on; the health check retries quietly until the server has heard
// the current zone. GUI thread only.
class TimeZoneReporter : public QObject {
    Q_OBJECT
public:
    using SendCompletion = std::function<void(TimeZoneServerReply)>;
    using LoadCompletion = std::function<void(std::optional<UserTimezoneSettings>)>;

    struct Functions {
        std::function<void(const QString& zone, SendCompletion)> send;
        // This computer's zone, read afresh.
        std::function<QString()> zone;
        // The signed-in account; absent when signed out.
        std::function<std::optional<QString>()> account;
        // Monotonic, so that a change of the wall clock cannot hold a retry back.
        std::function<std::chrono::milliseconds()> now;
        std::function<void(const UserTimezoneSettings&)> apply;
        std::function<int()> settingsWrites;
        // The account's settings from the server; none on failure.
        std::function<void(LoadCompletion)> load;

        static Functions live();
    };

    // The last account and zone the server answered or rejected.
    struct Delivered {
        std::optional<QString> account;
        QString zone;
        bool operator==(const Delivered&) const = default;
    };

    // What the process-wide entry points use besides the reporter itself.
    struct Process {
        Functions functions; // the shared reporter's
        std::function<bool()> isAuthenticated;
        std::function<bool()> isQASidecar;
        std::function<void(const std::optional<QString>& account)> applyStoredPin;
        std::function<std::unique_ptr<SystemTimeZoneWatcher>()> makeWatcher;

        static Process live();
    };

    static constexpr std::chrono::seconds kRetryInterval{60};

    explicit TimeZoneReporter(Functions functions, QObject* parent = nullptr);
    ~TimeZoneReporter() override;

    // Applies the stored pin, follows the system zone (registered once per process) and reports.
    static void start();
    // Reports at once, whatever the last attempt.
    static void reportNow();
    // Reports when the server has not heard this zone for this account and the last attempt is a minute old.
    static void reportIfNeeded();
    // Runs `operation` on the shared reporter only while signed in and outside the QA sidecar.
    static void withSharedReporter(const std::function<void(TimeZoneReporter&)>& operation);
    // Replaces what the entry points use and forgets the shared reporter and the watcher. For tests.
    static void install(Process process);
    // Whether a system time-zone watcher is registered in this process.
    static bool isWatchingSystemZone();

    void report();
    void handleReply(const TimeZoneServerReply& reply, const QString& zone, const std::optional<QString>& account,
                     int writes);
    void checkAndReport();

    bool inFlight() const { return m_inFlight; }
    bool sendAgain() const { return m_sendAgain; }
    const std::optional<std::chrono::milliseconds>& lastAttempt() const { return m_lastAttempt; }
    const std::optional<Delivered>& delivered() const { return m_delivered; }

private:
    Functions m_functions;
    bool m_inFlight = false;
    bool m_sendAgain = false;
    std::optional<std::chrono::milliseconds> m_lastAttempt;
    std::optional<Delivered> m_delivered;
};

} // namespace orvane
