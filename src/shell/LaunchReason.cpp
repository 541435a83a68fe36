/*
 * Sorts a process start into user, login, update or other, and can queue a single delayed update
 * check. The kind of start event decides first; the caller's relaunch flag counts only for a plain
 * open that is no login item.
 */
#include "shell/LaunchReason.h"

#include "foundation/time/Scheduler.h"
#include "platform/Updater.h"

#include <QCoreApplication>

#include <chrono>
#include <cmath>

namespace orvane {

QString launchReasonText(LaunchReason reason)
{
    switch (reason) {
    case LaunchReason::user:
        return QStringLiteral("user");
    case LaunchReason::login:
        return QStringLiteral("login");
    case LaunchReason::update:
        return QStringLiteral("update");
    case LaunchReason::other:
        break;
    }
    return QStringLiteral("other");
}

bool isRecentUpdateRelaunchMark(std::optional<double> markedAt, double nowSeconds)
{
    // The difference is absolute, so a clock set back since the mark does no harm: 300 s ahead
    // still counts, 301 s old does not. Absent, zero and negative marks are refused.
    return markedAt && *markedAt > 0 && std::fabs(nowSeconds - *markedAt) <= kUpdateRelaunchMarkWindowSeconds;
}

LaunchReason launchReason(bool relaunchedForUpdate, const LaunchEvent& event)
{
    switch (event.kind) {
    case LaunchEvent::Kind::None:
    case LaunchEvent::Kind::Other:
        return LaunchReason::other;
    case LaunchEvent::Kind::OpenApplication:
        break;
    }
    if (event.loginItem)
        return LaunchReason::login;
    return relaunchedForUpdate ? LaunchReason::update : LaunchReason::user;
}

LaunchReason launchReason(bool relaunchedForUpdate)
{
    return launchReason(relaunchedForUpdate, LaunchEvent::current());
}

void scheduleUpdateFollowUp(std::shared_ptr<Updater> updater, Scheduler& scheduler)
{
    // The block keeps the updater alive until it has run once; there is no retry.
    scheduler
        .after(std::chrono::seconds(kUpdateFollowUpDelaySeconds), QCoreApplication::instance(),
               [updater = std::move(updater)] {
                   // Both conditions are read when the delay ends, so a setting turned off
                   // meanwhile stops the check.
                   if (updater->automaticallyChecksForUpdates() && updater->canCheckForUpdates())
                       updater->checkForUpdatesInBackground();
               })
        .detach();
}

} // namespace orvane
