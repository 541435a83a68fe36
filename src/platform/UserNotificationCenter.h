#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace orvane {

// What one user notification shows.
struct UserNotificationContent {
    QString title;
    QString body;
    bool defaultSound = false;
    // Texts and Booleans only: responses hand it back as it was.
    QVariantMap userInfo;
    // The registered category whose actions the notification offers; empty for none. Initialized so that contents
    // written without it stay complete.
    QString categoryIdentifier{};
};

// A notification to deliver now. A later request with the same identifier replaces the earlier one.
struct UserNotificationRequest {
    QString identifier;
    UserNotificationContent content;
};

// A button of a notification. `foreground` brings the application to the front when pressed.
struct UserNotificationAction {
    QString identifier;
    QString title;
    bool foreground = false;

    bool operator==(const UserNotificationAction&) const = default;
};

// A kind of notification and the buttons it offers.
struct UserNotificationCategory {
    QString identifier;
    QList<UserNotificationAction> actions;

    bool operator==(const UserNotificationCategory&) const = default;
};

// A notification the desktop still shows.
struct UserNotificationDelivered {
    QString identifier;
    QString categoryIdentifier;

    bool operator==(const UserNotificationDelivered&) const = default;
};

enum class UserNotificationAuthorizationStatus { notDetermined, denied, authorized, provisional };

// The user acted on a notification: pressed one of its buttons or tapped it (the default action).
struct UserNotificationResponse {
    static constexpr const char* kDefaultActionIdentifier = "default";

    QString notificationIdentifier;
    QString actionIdentifier;
    QVariantMap userInfo;
};

// Why the desktop did not take a notification.
struct UserNotificationAddError {
    QString description;
};

// The outcome of an add, on the GUI thread: taken, or why not.
using UserNotificationAddCompletion = std::function<void(std::expected<void, UserNotificationAddError> result)>;

// Receives the responses to the application's notifications, on the GUI thread.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void didReceive(const UserNotificationResponse& response) = 0;
};

// The desktop's user notifications. Safe from any thread; delivery errors are ignored. Every answer
// comes later on the GUI thread, never inside the call.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;

    // `completion` runs once the desktop has answered the request, with its error when it did not take it.
    virtual void add(const UserNotificationRequest& request, UserNotificationAddCompletion completion) = 0;
    // `added` runs once the desktop has answered the request, whether it showed it or not.
    void add(const UserNotificationRequest& request, std::function<void()> added = {});

    virtual void getDeliveredNotifications(std::function<void(QList<UserNotificationDelivered>)> answer) = 0;
    // Requests not yet delivered.
    virtual void getPendingNotificationRequests(std::function<void(QList<UserNotificationRequest>)> answer) = 0;
    // Takes away the shown notifications with these identifiers.
    virtual void removeDeliveredNotifications(const QStringList& identifiers) = 0;
    // Takes away the requests with these identifiers that are not shown yet.
    virtual void removePendingNotificationRequests(const QStringList& identifiers) = 0;

    // The whole set replaces the one registered before.
    virtual void setNotificationCategories(const QList<UserNotificationCategory>& categories) = 0;
    virtual void getNotificationCategories(std::function<void(QList<UserNotificationCategory>)> answer) = 0;

    virtual void getAuthorizationStatus(std::function<void(UserNotificationAuthorizationStatus)> answer) = 0;
    // Asks for alerts with sound; the answer says whether they are allowed.
    virtual void requestAuthorization(std::function<void(bool granted)> answer) = 0;

    // Held weakly, as one delegate for the whole application.
    virtual void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) = 0;

    // The desktop notification service on the session bus.
    static std::shared_ptr<UserNotificationCenter> live();
    // The process-wide centre: the live one unless replaced.
    static std::shared_ptr<UserNotificationCenter> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<UserNotificationCenter> setCurrent(std::shared_ptr<UserNotificationCenter> center);

protected:
    // Runs `fn` in a later turn of the application's event loop (never without an application).
    static void answerLater(std::function<void()> fn);
};

struct FreedesktopNotificationState;

// org.freedesktop.Notifications over D-Bus; keep it alive as long as the application (requests
// from other threads are sent from the application's thread). Identifiers map to the ids the service hands back, so a
// repeated identifier replaces its notification as the service allows. A notification offers its category's actions
// plus "default", the service's key for a tap. The service has no permission of its own: notifications count as
// authorized when it answers on the bus and denied otherwise, so the status is never "not determined". Every
// notification is shown at once, so none is ever pending; the delivered ones are those shown and not yet closed.
// A service that reads markup in bodies ("body-markup") gets every body escaped, so outside text stays text.
class FreedesktopNotificationCenter final : public UserNotificationCenter {
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    // The freedesktop sound name of an ordinary alert.
    static constexpr const char* kDefaultSoundName = "message-new-instant";
    // The capability of a service that reads markup in bodies.
    static constexpr const char* kBodyMarkupCapability = "body-markup";

    explicit FreedesktopNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                           QString service = QLatin1String(kService),
                                           QString applicationName = QStringLiteral("Nembry"));
    ~FreedesktopNotificationCenter() override;

    using UserNotificationCenter::add;
    void add(const UserNotificationRequest& request, UserNotificationAddCompletion completion) override;
    void getDeliveredNotifications(std::function<void(QList<UserNotificationDelivered>)> answer) override;
    // Always none: a request goes to the service at once.
    void getPendingNotificationRequests(std::function<void(QList<UserNotificationRequest>)> answer) override;
    // Closes the notification the service shows under each identifier and forgets its id.
    void removeDeliveredNotifications(const QStringList& identifiers) override;
    // A request still on its way to the service is closed as soon as its id comes back.
    void removePendingNotificationRequests(const QStringList& identifiers) override;
    void setNotificationCategories(const QList<UserNotificationCategory>& categories) override;
    void getNotificationCategories(std::function<void(QList<UserNotificationCategory>)> answer) override;
    void getAuthorizationStatus(std::function<void(UserNotificationAuthorizationStatus)> answer) override;
    void requestAuthorization(std::function<void(bool granted)> answer) override;
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) override;

    // The service's id for the notification last shown under `identifier`, once its reply came.
    std::optional<uint> notificationId(const QString& identifier) const;

private:
    // Whether the service answers a call; `answer` runs later on the GUI thread.
    void probeService(std::function<void(bool answered)> answer);
    // Runs `fn` now on the application's thread, or hands it over from another thread.
    void onAppThread(std::function<void()> fn);

    std::shared_ptr<FreedesktopNotificationState> m_state;
    // Receives the service's signals on the GUI thread.
    std::unique_ptr<QObject> m_listener;
};

} // namespace orvane
