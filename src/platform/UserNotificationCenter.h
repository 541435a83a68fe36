#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

namespace orvane {

// What one user notification shows.
struct UserNotificationContent {
    QString title;
    QString body;
    bool defaultSound = false;
    QVariantMap userInfo;
};

// A notification to deliver now. A later request with the same identifier replaces the earlier one.
struct UserNotificationRequest {
    QString identifier;
    UserNotificationContent content;
};

// The desktop's user notifications. Safe from any thread; delivery errors are ignored.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;

    virtual void add(const UserNotificationRequest& request) = 0;

    // The desktop notification service on the session bus.
    static std::shared_ptr<UserNotificationCenter> live();
    // The process-wide centre: the live one unless replaced.
    static std::shared_ptr<UserNotificationCenter> current();
    // Replaces it (tests install a fake); returns the previous one. Null restores the live one.
    static std::shared_ptr<UserNotificationCenter> setCurrent(std::shared_ptr<UserNotificationCenter> center);
};

// org.freedesktop.Notifications over D-Bus; keep it alive as long as the application (requests
// from other threads are sent from the application's thread). Identifiers map to the ids the service hands back, so a
// repeated identifier replaces its notification as the service allows.
class FreedesktopNotificationCenter final : public UserNotificationCenter {
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    // The freedesktop sound name of an ordinary alert.
    static constexpr const char* kDefaultSoundName = "message-new-instant";

    explicit FreedesktopNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                           QString service = QLatin1String(kService),
                                           QString applicationName = QStringLiteral("Nembry"));

    void add(const UserNotificationRequest& request) override;

    // The service's id for the notification last shown under `identifier`, once its reply came.
    std::optional<uint> notificationId(const QString& identifier) const;

private:
    void send(const UserNotificationRequest& request);

    QDBusConnection m_connection;
    QString m_service;
    QString m_applicationName;
    struct Ids {
        std::mutex lock;
        QHash<QString, uint> byIdentifier;
    };
    std::shared_ptr<Ids> m_ids = std::make_shared<Ids>();
};

} // namespace orvane
