#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <vector>

namespace orvane::testing {

class FakeKdeConnect;

// The fake's daemon object: the device list.
class FakeKdeConnectDaemon : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.daemon")
public:
    explicit FakeKdeConnectDaemon(FakeKdeConnect& fake)
        : m_fake(fake)
    {
    }
public slots:
    QStringList devices(bool onlyReachable, bool onlyPaired);
    QStringList devices(bool onlyReachable) { return devices(onlyReachable, false); }
    QStringList devices() { return devices(false, false); }
    QString announcedName() { return QStringLiteral("test-desktop"); }
    void acquireDiscoveryMode(const QString&) {}
    void releaseDiscoveryMode(const QString&) {}
    QString selfId() { return QStringLiteral("selfid"); }

private:
    FakeKdeConnect& m_fake;
};

// One device of the fake.
class FakeKdeConnectDevice : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.device")
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString type READ type)
    Q_PROPERTY(bool isReachable READ isReachable)
    Q_PROPERTY(bool isTrusted READ isTrusted)
    Q_PROPERTY(QStringList supportedPlugins READ loadedPlugins)
public:
    FakeKdeConnectDevice(FakeKdeConnect& fake, QString id)
        : m_fake(fake)
        , m_id(std::move(id))
    {
    }
    QString name() const;
    QString type() const { return QStringLiteral("phone"); }
    bool isReachable() const;
public slots:
    bool hasPlugin(const QString& name);
    bool isTrusted() const;
    QStringList loadedPlugins() const;

private:
    FakeKdeConnect& m_fake;
    QString m_id;
};

// A device's SMS plugin.
class FakeKdeConnectSms : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.device.sms")
public:
    FakeKdeConnectSms(FakeKdeConnect& fake, QString id)
        : m_fake(fake)
        , m_id(std::move(id))
    {
    }
public slots:
    void sendSms(const QVariantList& addresses, const QString& textMessage, const QVariantList& attachmentUrls,
                 qlonglong subID);
    void sendSms(const QVariantList& addresses, const QString& textMessage, const QVariantList& attachmentUrls)
    {
        sendSms(addresses, textMessage, attachmentUrls, -1);
    }

private:
    FakeKdeConnect& m_fake;
    QString m_id;
};

// A KDE Connect daemon on a connection of its own to the session bus, with the objects, interfaces and
// signatures kdeconnectd 22.12 serves: the device list on /modules/kdeconnect, each device on
// /modules/kdeconnect/devices/<id>, its SMS plugin on …/<id>/sms. Its objects answer on a thread of their own, so
// the layer's blocking calls from the test's thread get through. Records every text asked of it; `setFailSends`
// answers them with an error, `setSilent` leaves every question for the device list unanswered (a hung daemon).
// Pass `service()` to the layer in place of the daemon's well-known name.
class FakeKdeConnect {
public:
    struct Device {
        QString id;
        QString name;
        bool reachable = true;
        bool paired = true;
        bool sms = true;
    };
    struct Sent {
        QString deviceID;
        QStringList addresses;
        QStringList addressSignatures; // how each address travelled inside its variant
        QString text;
        int attachments = 0;
    };

    explicit FakeKdeConnect(QList<Device> devices)
        : m_name(QStringLiteral("fake-kdeconnect-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
        , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name))
        , m_devices(std::move(devices))
    {
        const auto options = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
        m_daemon = std::make_unique<FakeKdeConnectDaemon>(*this);
        m_daemon->moveToThread(&m_thread);
        m_connection.registerObject(QStringLiteral("/modules/kdeconnect"), m_daemon.get(), options);
        for (const Device& device : std::as_const(m_devices)) {
            const QString path = QStringLiteral("/modules/kdeconnect/devices/") + device.id;
            auto& object = m_objects.emplace_back(std::make_unique<FakeKdeConnectDevice>(*this, device.id));
            object->moveToThread(&m_thread);
            m_connection.registerObject(path, object.get(), options);
            if (device.sms) {
                auto& sms = m_objects.emplace_back(std::make_unique<FakeKdeConnectSms>(*this, device.id));
                sms->moveToThread(&m_thread);
                m_connection.registerObject(path + QStringLiteral("/sms"), sms.get(), options);
            }
        }
        // Started once every object is made, so what the constructors wrote is ordered before the thread reads it.
        m_thread.start();
    }
    ~FakeKdeConnect()
    {
        m_connection.unregisterObject(QStringLiteral("/modules/kdeconnect"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_name);
        m_thread.quit();
        m_thread.wait();
    }

    bool connected() const { return m_connection.isConnected(); }
    // The daemon's name on the bus: this connection's unique name.
    QString service() const { return m_connection.baseService(); }

    void setReachable(const QString& id, bool reachable)
    {
        std::lock_guard lock(m_mutex);
        for (Device& device : m_devices) {
            if (device.id == id)
                device.reachable = reachable;
        }
    }
    void setFailSends(bool fail)
    {
        std::lock_guard lock(m_mutex);
        m_failSends = fail;
    }
    void setSilent(bool silent)
    {
        std::lock_guard lock(m_mutex);
        m_silent = silent;
    }
    // How often the device list was asked for.
    int deviceListQuestions() const
    {
        std::lock_guard lock(m_mutex);
        return m_deviceListQuestions;
    }
    QList<Sent> sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

private:
    friend class FakeKdeConnectDaemon;
    friend class FakeKdeConnectDevice;
    friend class FakeKdeConnectSms;

    // False when the question is to go unanswered.
    bool answersDeviceList()
    {
        std::lock_guard lock(m_mutex);
        ++m_deviceListQuestions;
        return !m_silent;
    }
    QStringList ids(bool onlyReachable, bool onlyPaired) const
    {
        std::lock_guard lock(m_mutex);
        QStringList out;
        for (const Device& device : m_devices) {
            if ((!onlyReachable || device.reachable) && (!onlyPaired || device.paired))
                out.append(device.id);
        }
        return out;
    }
    Device device(const QString& id) const
    {
        std::lock_guard lock(m_mutex);
        for (const Device& device : m_devices) {
            if (device.id == id)
                return device;
        }
        return {};
    }
    // False when the text is to be refused.
    bool record(Sent sent)
    {
        std::lock_guard lock(m_mutex);
        m_sent.append(std::move(sent));
        return !m_failSends;
    }

    QString m_name;
    QDBusConnection m_connection;
    QThread m_thread;
    mutable std::mutex m_mutex;
    QList<Device> m_devices;
    QList<Sent> m_sent;
    bool m_failSends = false;
    bool m_silent = false;
    int m_deviceListQuestions = 0;
    std::unique_ptr<FakeKdeConnectDaemon> m_daemon;
    std::vector<std::unique_ptr<QObject>> m_objects;
};

inline QStringList FakeKdeConnectDaemon::devices(bool onlyReachable, bool onlyPaired)
{
    if (!m_fake.answersDeviceList()) {
        // The reply is never sent: the caller waits out its own time-out.
        setDelayedReply(true);
        return {};
    }
    return m_fake.ids(onlyReachable, onlyPaired);
}

inline QString FakeKdeConnectDevice::name() const
{
    return m_fake.device(m_id).name;
}

inline bool FakeKdeConnectDevice::isReachable() const
{
    return m_fake.device(m_id).reachable;
}

inline bool FakeKdeConnectDevice::hasPlugin(const QString& name)
{
    return m_fake.device(m_id).sms && name == QLatin1String("kdeconnect_sms");
}

inline bool FakeKdeConnectDevice::isTrusted() const
{
    return m_fake.device(m_id).paired;
}

inline QStringList FakeKdeConnectDevice::loadedPlugins() const
{
    return m_fake.device(m_id).sms ? QStringList{QStringLiteral("kdeconnect_sms")} : QStringList{};
}

inline void FakeKdeConnectSms::sendSms(const QVariantList& addresses, const QString& textMessage,
                                       const QVariantList& attachmentUrls, qlonglong)
{
    FakeKdeConnect::Sent sent{m_id, {}, {}, textMessage, int(attachmentUrls.size())};
    for (const QVariant& address : addresses) {
        if (address.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = address.value<QDBusArgument>();
            sent.addressSignatures.append(argument.currentSignature());
            QString text;
            argument.beginStructure();
            argument >> text;
            argument.endStructure();
            sent.addresses.append(text);
        } else {
            sent.addressSignatures.append(QString::fromLatin1(address.typeName()));
            sent.addresses.append(address.toString());
        }
    }
    if (!m_fake.record(std::move(sent)))
        sendErrorReply(QStringLiteral("org.kde.kdeconnect.Error"), QStringLiteral("The phone refused."));
}

} // namespace orvane::testing
