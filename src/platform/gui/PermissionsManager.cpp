/*
 * Keeps three flags (disk access granted, notifications granted, notifications refused) in step
 * with the system and emits changed() when one of them flips. A refresh reads disk access
 * directly, then asks the notification centre, whose answer arrives through a callback; polling
 * repeats both every 2 seconds. An instance reaches the system through its Dependencies functions.
 * A relaunch leaves the restart to a shell that waits for this process to exit.
 */
#include "platform/gui/PermissionsManager.h"

#include "foundation/log/Log.h"
#include "platform/FullDiskAccess.h"
#include "platform/UserNotificationCenter.h"
#include "platform/core/Bundle.h"
#include "platform/gui/RelaunchWaiter.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <mutex>
#include <unistd.h>

namespace orvane {

PermissionsManager::Dependencies PermissionsManager::Dependencies::live()
{
    Dependencies d;
    d.scheduler = Scheduler::live();
    d.home = [] { return QDir::homePath(); };
    // Looked up again on each call, so an access layer or notification centre swapped in later is
    // picked up by managers that already exist.
    d.fullDiskAccess = [] { return FullDiskAccess::current(); };
    d.notifications = [] { return UserNotificationCenter::current(); };
    d.bundleIdentifier = [] { return Bundle::main().bundleIdentifier(); };
    d.bundlePath = [] { return Bundle::main().bundlePath(); };
    d.currentPid = [] { return ::getpid(); };
    d.startWaiter = [](pid_t pid, const QString& bundlePath) {
        return RelaunchWaiter::startAfterPermissionChange(pid, bundlePath);
    };
    // Queued, so the quit runs from the event loop after the caller has returned.
    // openFullDiskAccessSettings stays empty here, which makes the method of that name log
    // instead.
    d.terminateApplication = [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return d;
}

PermissionsManager::PermissionsManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

bool PermissionsManager::probeFullDiskAccess(const QString& home)
{
    return FullDiskAccess::current()->isGranted(home);
}

bool PermissionsManager::fullDiskAccessGated() const
{
    return m_deps.fullDiskAccess()->isGated();
}

bool PermissionsManager::probe(const QString& home) const
{
    return m_deps.fullDiskAccess()->isGranted(home);
}

void PermissionsManager::setFullDiskAccessGranted(bool granted)
{
    // Polling passes the same value again and again; without this check listeners would be
    // signalled at each tick.
    if (m_fullDiskAccessGranted == granted)
        return;
    m_fullDiskAccessGranted = granted;
    emit changed();
}

void PermissionsManager::setNotificationsGranted(bool granted)
{
    if (m_notificationsGranted == granted)
        return;
    m_notificationsGranted = granted;
    emit changed();
}

void PermissionsManager::setNotificationsRefused(bool refused)
{
    if (m_notificationsRefused == refused)
        return;
    m_notificationsRefused = refused;
    emit changed();
}

void PermissionsManager::refresh()
{
    setFullDiskAccessGranted(m_deps.fullDiskAccess()->isGranted(m_deps.home()));
    refreshNotificationStatus();
}

void PermissionsManager::startPolling()
{
    // The first reading comes now rather than after the first interval.
    refresh();
    // Tied to this manager: a released manager is never polled.
    m_pollTimer = m_deps.scheduler->every(seconds(kPollIntervalSeconds), this, [this] { refresh(); });
}

void PermissionsManager::stopPolling()
{
    // A notification status already asked for can still arrive after this and change the flags.
    m_pollTimer.cancel();
    m_pollTimer = TimerHandle();
}

void PermissionsManager::refreshNotificationStatus()
{
    // A process without an identifier has no notification centre.
    if (!m_deps.bundleIdentifier())
        return;
    // The answer may come after this manager is destroyed; the guarded pointer is null by then.
    QPointer<PermissionsManager> self(this);
    m_deps.notifications()->getAuthorizationStatus([self](UserNotificationAuthorizationStatus status) {
        if (!self)
            return;
        // Each setter signals for itself, so one answer can emit changed() twice. Going from
        // authorized to denied, listeners of the first signal see both flags true.
        self->setNotificationsRefused(status == UserNotificationAuthorizationStatus::denied);
        self->setNotificationsGranted(status == UserNotificationAuthorizationStatus::authorized
                                      || status == UserNotificationAuthorizationStatus::provisional);
    });
}

void PermissionsManager::requestNotifications()
{
    if (!m_deps.bundleIdentifier())
        return;
    QPointer<PermissionsManager> self(this);
    const std::shared_ptr<UserNotificationCenter> center = m_deps.notifications();
    // The callback holds the centre, so a permission request goes to the same one that gave the
    // status.
    center->getAuthorizationStatus([self, center](UserNotificationAuthorizationStatus status) {
        if (!self)
            return;
        switch (status) {
        case UserNotificationAuthorizationStatus::denied:
            self->setNotificationsRefused(true);
            self->openNotificationSettings();
            break;
        case UserNotificationAuthorizationStatus::notDetermined:
            // The yes or no is ignored: the status is read again, so both flags are set in one
            // place.
            center->requestAuthorization([self](bool) {
                if (self)
                    self->refreshNotificationStatus();
            });
            break;
        default:
            self->refreshNotificationStatus();
            break;
        }
    });
}

void PermissionsManager::openFullDiskAccessSettings()
{
    if (m_deps.openFullDiskAccessSettings) {
        m_deps.openFullDiskAccessSettings();
        return;
    }
    // This desktop has no such page; say so once instead of opening something else.
    static std::once_flag logged;
    // Once per process, not per manager, however often the page is asked for.
    std::call_once(logged,
                   [] { systemLog(QStringLiteral("[Orvane] no Full Disk Access settings page on this system")); });
}

void PermissionsManager::openNotificationSettings()
{
    static std::once_flag logged;
    std::call_once(logged, [] { systemLog(QStringLiteral("[Orvane] no notification settings page on this system")); });
}

void PermissionsManager::relaunch()
{
    // The waiter must be running before the quit, since nothing would start the application again
    // otherwise.
    if (m_deps.startWaiter(m_deps.currentPid(), m_deps.bundlePath())) {
        m_deps.terminateApplication();
        return;
    }
    systemLog(QStringLiteral("[Orvane] could not start relaunch: /bin/sh could not be started"));
}

} // namespace orvane
