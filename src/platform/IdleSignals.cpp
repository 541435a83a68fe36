#include "platform/IdleSignals.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace orvane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// Short: these are asked on the GUI thread once a minute at most.
constexpr int kCallTimeoutMs = 250;

class ScreenSaverIdleSignals final : public IdleSignals {
    Q_OBJECT
public:
    ScreenSaverIdleSignals()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            // D-Bus signals connect by slot signature only.
            bus.connect(kService, kPath, kInterface, QStringLiteral("ActiveChanged"), this,
                        SLOT(onActiveChanged(bool)));
    }

    double secondsSinceLastInput() override
    {
        const QDBusReply<uint> reply = call(QStringLiteral("GetSessionIdleTime"));
        return reply.isValid() ? static_cast<double>(reply.value()) : 0.0;
    }

    bool screenLocked() override
    {
        const QDBusReply<bool> reply = call(QStringLiteral("GetActive"));
        return reply.isValid() && reply.value();
    }

    // The screen-saver interface does not tell whether the display sleeps.
    bool displayAsleep() override { return false; }

private slots:
    void onActiveChanged(bool active)
    {
        if (active)
            emit screensSleptOrLocked();
    }

private:
    QDBusMessage call(const QString& method)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return QDBusMessage::createError(QDBusError::Disconnected, QString());
        QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        return bus.call(msg, QDBus::Block, kCallTimeoutMs);
    }
};

} // namespace

std::shared_ptr<IdleSignals> IdleSignals::live()
{
    return std::make_shared<ScreenSaverIdleSignals>();
}

} // namespace orvane

#include "IdleSignals.moc"

// Its meta-object code goes into this file's batch, not the folder's shared one, which the native host links.
#include "moc_IdleSignals.cpp"
