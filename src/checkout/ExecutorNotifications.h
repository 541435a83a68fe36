#pragma once

#include "platform/UserNotificationCenter.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Bundle;

// What the executor notifications read of the world; tests build their own.
struct ExecutorNotificationServices {
    // The signed-in user id, read afresh from the session file; none when nobody is signed in.
    std::function<std::optional<QString>()> signedInUserID;
    std::function<std::shared_ptr<UserNotificationCenter>()> notificationCenter;
    // Whether the application runs as an installed bundle; notifications are shown only then.
    std::function<bool()> runsAsInstalledBundle;

    static ExecutorNotificationServices live();
};

// A bundle identifier and a bundle folder ending in ".app".
bool runsAsInstalledBundle(const Bundle& bundle);

// EXECUTOR_LOGIN: the store wants the user to log in; "Open" brings the browser forward. Built once.
const UserNotificationCategory& executorLoginCategory();

// Runs whose log-in notification was attempted in this process; only grows, so each run is notified once.
QSet<QString>& postedExecutorLoginRuns();

// The content of the log-in notification of `runID` with the store's message.
UserNotificationContent executorLoginContent(const QString& message, const QString& runID);

// Shows "Log in to keep checking out" for the run, once per run and process, to the user signed in now.
void postExecutorLoginNotification(const QString& message, const QString& runID,
                                   const ExecutorNotificationServices& services = ExecutorNotificationServices::live());

// Takes the run's log-in notification away again; the run stays recorded.
void clearExecutorLoginNotification(
    const QString& runID, const ExecutorNotificationServices& services = ExecutorNotificationServices::live());

// The user's answer to a log-in notification: "Open" or a click on it brings Chrome forward, or starts it.
void openChromeForExecutorLogin(const QString& actionIdentifier);

} // namespace orvane
