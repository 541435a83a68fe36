#pragma once

#include "foundation/time/Scheduler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace orvane {

class FullDiskAccess;
class UserNotificationCenter;

// Whether the application may read the user's protected stores and post notifications, kept fresh
// while a screen waits for the user to change a setting. Lives on the GUI thread.
class PermissionsManager : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        std::shared_ptr<Scheduler> scheduler;
        std::function<QString()> home;
        std::function<std::shared_ptr<FullDiskAccess>()> fullDiskAccess;
        std::function<std::shared_ptr<UserNotificationCenter>()> notifications;
        std::function<std::optional<QString>()> bundleIdentifier;
        std::function<QString()> bundlePath;
        std::function<pid_t()> currentPid;
        // Starts the waiter that reopens `bundlePath` once `pid` has gone; true when it started.
        std::function<bool(pid_t pid, const QString& bundlePath)> startWaiter;
        std::function<void()> terminateApplication;
        // Opens the Full Disk Access page of the system settings; none on a desktop without one.
        std::function<void()> openFullDiskAccessSettings;

        static Dependencies live();
    };

    static constexpr double kPollIntervalSeconds = 2.0;

    explicit PermissionsManager(Dependencies dependencies = Dependencies::live(), QObject* parent = nullptr);

    bool fullDiskAccessGranted() const { return m_fullDiskAccessGranted; }
    bool notificationsGranted() const { return m_notificationsGranted; }
    // The notification centre said no, and asking again cannot change that: on this desktop there is no
    // settings page to send the user to, only a notification service that does not answer.
    bool notificationsRefused() const { return m_notificationsRefused; }
    bool isPolling() const { return m_pollTimer.isActive(); }

    // Whether this process can read the protected stores under `home`.
    static bool probeFullDiskAccess(const QString& home);
    // The same through this manager's own access layer; publishes nothing.
    bool probe(const QString& home) const;
    // For screens that probe at moments of their own.
    void setFullDiskAccessGranted(bool granted);
    // Whether this system has a Full Disk Access gate at all.
    bool fullDiskAccessGated() const;

    void startPolling();
    void stopPolling();
    // Probes Full Disk Access of the home folder, then asks for a fresh notification status.
    void refresh();
    void refreshNotificationStatus();
    void requestNotifications();
    void openFullDiskAccessSettings();
    void openNotificationSettings();
    // Starts again once this process has exited; keeps running when the waiter cannot start.
    void relaunch();

signals:
    void changed();

private:
    void setNotificationsGranted(bool granted);
    void setNotificationsRefused(bool refused);

    Dependencies m_deps;
    bool m_fullDiskAccessGranted = false;
    bool m_notificationsGranted = false;
    bool m_notificationsRefused = false;
    TimerHandle m_pollTimer;
};

} // namespace orvane
