#include "platform/UserNotificationCenter.h"

#include "platform/Replaceable.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QThread>

namespace orvane {

namespace {

Replaceable<UserNotificationCenter>& installed()
{
    static Replaceable<UserNotificationCenter> center(&UserNotificationCenter::live);
    return center;
}

} // namespace

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::live()
{
    static const std::shared_ptr<UserNotificationCenter> center = std::make_shared<FreedesktopNotificationCenter>();
    return center;
}

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current()
{
    return installed().get();
}

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::setCurrent(std::shared_ptr<UserNotificationCenter> center)
{
    return installed().replace(std::move(center));
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection connection, QString service,
                                                             QString applicationName)
    : m_connection(std::move(connection))
    , m_service(std::move(service))
    , m_applicationName(std::move(applicationName))
{
}

void FreedesktopNotificationCenter::add(const UserNotificationRequest& request)
{
    // The reply is read by the application's event loop; callers on other threads hand over.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [this, request] { send(request); }, Qt::QueuedConnection);
        return;
    }
    send(request);
}

std::optional<uint> FreedesktopNotificationCenter::notificationId(const QString& identifier) const
{
    std::lock_guard lock(m_ids->lock);
    const auto it = m_ids->byIdentifier.constFind(identifier);
    if (it == m_ids->byIdentifier.constEnd())
        return std::nullopt;
    return *it;
}

void FreedesktopNotificationCenter::send(const UserNotificationRequest& request)
{
    if (!m_connection.isConnected())
        return;
    uint replaces = 0;
    {
        std::lock_guard lock(m_ids->lock);
        replaces = m_ids->byIdentifier.value(request.identifier, 0);
    }
    QVariantMap hints;
    if (request.content.defaultSound)
        hints.insert(QStringLiteral("sound-name"), QLatin1String(kDefaultSoundName));

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, QLatin1String(kPath), QLatin1String(kInterface),
                                                       QStringLiteral("Notify"));
    call << m_applicationName << replaces << QString() << request.content.title << request.content.body
         << QStringList() << hints << qint32(-1);

    // Asynchronous: a missing or slow service must not hold up the caller.
    QDBusPendingCall pending = m_connection.asyncCall(call);
    auto* watcher = new QDBusPendingCallWatcher(pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [ids = m_ids, identifier = request.identifier](QDBusPendingCallWatcher* w) {
                         QDBusPendingReply<uint> reply = *w;
                         if (reply.isValid()) {
                             std::lock_guard lock(ids->lock);
                             ids->byIdentifier.insert(identifier, reply.value());
                         }
                         w->deleteLater();
                     });
}

} // namespace orvane
