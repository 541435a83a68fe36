/*
 * Asks the user, through a system notification, to log in so that a checkout run can go on, and
 * brings Chrome forward when the user answers. Posting first records the run in a process-wide
 * set, then passes its checks, and finally waits for two asynchronous answers before the
 * notification is added. Clearing consults the same set and finds the notification by the
 * identifier built from the run ID. The account, the notification center and the bundle check are
 * reached through the services struct.
 */
#include "checkout/ExecutorNotifications.h"

#include "platform/core/Bundle.h"
#include "platform/gui/Workspace.h"
#include "session/JwtClaims.h"

#include <QList>

namespace orvane {

namespace {

const QString kCategoryIdentifier = QStringLiteral("EXECUTOR_LOGIN");
const QString kOpenAction = QStringLiteral("EXECUTOR_LOGIN_OPEN");
const QString kRunIDKey = QStringLiteral("executor_login_run_id");

QString loginIdentifier(const QString& runID)
{
    // Posting and clearing must build the same identifier, or the removal would miss the
    // notification.
    return QStringLiteral("executor-login-") + runID;
}

} // namespace

ExecutorNotificationServices ExecutorNotificationServices::live()
{
    ExecutorNotificationServices services;
    // Nothing is looked up here: each function reads its source when called, so the later account
    // check while posting sees a sign-out or a switch.
    services.signedInUserID = [] { return currentSessionAccount(); };
    services.notificationCenter = [] { return UserNotificationCenter::current(); };
    // The qualified name is needed because the struct's member of the same name hides the free
    // function here.
    services.runsAsInstalledBundle = [] { return orvane::runsAsInstalledBundle(Bundle::main()); };
    return services;
}

bool runsAsInstalledBundle(const Bundle& bundle)
{
    return bundle.bundleIdentifier().has_value() && bundle.bundlePath().endsWith(QLatin1String(".app"));
}

const UserNotificationCategory& executorLoginCategory()
{
    static const UserNotificationCategory category{
        kCategoryIdentifier,
        {{kOpenAction, QStringLiteral("Open"), true}},
    };
    return category;
}

QSet<QString>& postedExecutorLoginRuns()
{
    // The set takes no lock, so its callers must stay on one thread; the asynchronous steps of
    // posting don't touch it.
    static QSet<QString> runs;
    return runs;
}

UserNotificationContent executorLoginContent(const QString& message, const QString& runID)
{
    UserNotificationContent content;
    content.title = QStringLiteral("Log in to keep checking out");
    content.body = message;
    // Ties the content to the registered category, which carries the "Open" button; the two
    // identifiers must match.
    content.categoryIdentifier = kCategoryIdentifier;
    content.userInfo = {{kRunIDKey, runID}};
    content.defaultSound = true;
    return content;
}

void postExecutorLoginNotification(const QString& message, const QString& runID,
                                   const ExecutorNotificationServices& services)
{
    // Recorded before anything else can stop it: one attempt per run and process.
    QSet<QString>& posted = postedExecutorLoginRuns();
    if (posted.contains(runID))
        return;
    posted.insert(runID);

    if (!services.runsAsInstalledBundle())
        return;
    const std::optional<QString> userID = services.signedInUserID();
    if (!userID)
        return;
    const std::shared_ptr<UserNotificationCenter> center = services.notificationCenter();
    if (!center)
        return;
    // The answers may come after this function has returned, so the callbacks hold copies of the
    // texts and services and share ownership of the center.
    center->getAuthorizationStatus(
        [services, center, userID, message, runID](UserNotificationAuthorizationStatus status) {
            // Any other status ends the attempt here; the user isn't asked for permission.
            if (status != UserNotificationAuthorizationStatus::authorized)
                return;
            center->getNotificationCategories(
                [services, center, userID, message, runID](const QList<UserNotificationCategory>& registered) {
                    // Registering replaces the whole set: keep every other category.
                    QList<UserNotificationCategory> categories;
                    for (const UserNotificationCategory& category : registered) {
                        if (category.identifier != kCategoryIdentifier)
                            categories.append(category);
                    }
                    // Any earlier registration under this identifier was left out above, so the
                    // category is in the list once. It is registered before the notification that
                    // refers to it is added.
                    categories.append(executorLoginCategory());
                    center->setNotificationCategories(categories);

                    // The account may have changed while the answers were awaited. The message
                    // belongs to the user who was signed in at the start, so it isn't shown to
                    // another one or after a sign-out.
                    if (services.signedInUserID() != userID)
                        return;
                    center->add({loginIdentifier(runID), executorLoginContent(message, runID)});
                });
        });
}

void clearExecutorLoginNotification(const QString& runID, const ExecutorNotificationServices& services)
{
    // A run outside the set had no notification from this process, so the center isn't asked at
    // all.
    if (!postedExecutorLoginRuns().contains(runID) || !services.runsAsInstalledBundle())
        return;
    if (const std::shared_ptr<UserNotificationCenter> center = services.notificationCenter()) {
        // The notification may be on screen or still waiting to be delivered, so both places are
        // emptied.
        center->removeDeliveredNotifications({loginIdentifier(runID)});
        center->removePendingNotificationRequests({loginIdentifier(runID)});
    }
}

void openChromeForExecutorLogin(const QString& actionIdentifier)
{
    // Other answers, such as dismissing the notification, must not bring the browser up.
    if (actionIdentifier != kOpenAction
        && actionIdentifier != QLatin1String(UserNotificationResponse::kDefaultActionIdentifier))
        return;
    const std::shared_ptr<Workspace> workspace = Workspace::current();
    const QString chrome = QLatin1String(kChromeBundleIdentifier);
    const QList<RunningApplication> running = workspace->runningApplications(chrome);
    if (!running.isEmpty()) {
        // A running Chrome is only activated, not started a second time. With none running and no
        // installed location found, nothing happens.
        workspace->activate(running.first());
        return;
    }
    if (const std::optional<QString> location = workspace->applicationLocation(chrome))
        workspace->openApplication(*location);
}

} // namespace orvane
