#pragma once

#include "platform/LaunchEvent.h"

#include <QString>

#include <memory>
#include <optional>

namespace orvane {

class Scheduler;
class Updater;

// Why this process started; settled once at launch.
enum class LaunchReason { user, login, update, other };

QString launchReasonText(LaunchReason reason);

// "updateRelaunchMarkedAt": seconds since 1970 when the updater (or relocation) relaunched us.
inline constexpr const char* kUpdateRelaunchMarkedAtKey = "updateRelaunchMarkedAt";
// A mark counts when it lies this close to now, in either direction.
inline constexpr double kUpdateRelaunchMarkWindowSeconds = 300.0;

// Whether a stored mark (seconds since 1970, or absent) means this start is an update relaunch.
bool isRecentUpdateRelaunchMark(std::optional<double> markedAt, double nowSeconds);

// From the start event: a login-item start wins over an update relaunch; any event other than
// opening the application is `other`, even right after an update.
LaunchReason launchReason(bool relaunchedForUpdate, const LaunchEvent& event);
LaunchReason launchReason(bool relaunchedForUpdate); // the current event

// One background update check 30 s later, when automatic checks are on and a check is possible then.
inline constexpr int kUpdateFollowUpDelaySeconds = 30;
void scheduleUpdateFollowUp(std::shared_ptr<Updater> updater, Scheduler& scheduler);

} // namespace orvane
