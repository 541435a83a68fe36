/*
 * Sends texts through a paired phone by calling KDE Connect's daemon on the session bus. A look
 * lists the reachable paired devices and takes the first that reports the SMS plugin. available()
 * reuses the last look's answer while it is fresh; sendText() looks again before a send and stores
 * the new answer for available(). The mutex guards that shared answer and its time, and the calls
 * made by sendText() run outside it.
 */
#include "platform/MessagesAutomation.h"

#include "platform/Replaceable.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>

namespace orvane {

namespace {

// Short: whoever waits for a look waits this long for each call of it.
constexpr int kLookTimeoutMs = 1000;
constexpr int kSendTimeoutMs = 10000;

Replaceable<MessagesAutomation>& installedMessagesAutomation()
{
    static Replaceable<MessagesAutomation> automation(&MessagesAutomation::live);
    return automation;
}

bool isReply(const QDBusMessage& reply)
{
    // Errors from the daemon and failures on this side, such as a time-out, both arrive as an
    // error message, so this one test covers them.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

std::shared_ptr<MessagesAutomation> MessagesAutomation::live()
{
    // One object for the whole process, because the remembered answer lives in it: a new one per
    // call would ask the bus each time.
    static const std::shared_ptr<MessagesAutomation> kdeConnect = std::make_shared<KdeConnectTexting>();
    return kdeConnect;
}

std::shared_ptr<MessagesAutomation> MessagesAutomation::current()
{
    return installedMessagesAutomation().get();
}

std::shared_ptr<MessagesAutomation> MessagesAutomation::setCurrent(std::shared_ptr<MessagesAutomation> automation)
{
    return installedMessagesAutomation().replace(std::move(automation));
}

KdeConnectTexting::KdeConnectTexting(QString service, std::chrono::milliseconds fresh)
    : m_service(std::move(service))
    , m_fresh(fresh)
{
}

QString KdeConnectTexting::devicePath(const QString& deviceID)
{
    return QLatin1String(kDaemonPath) + QStringLiteral("/devices/") + deviceID;
}

std::optional<QString> KdeConnectTexting::textingDevice() const
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Asking the daemon itself would start it through its bus activation file.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(m_service))
        return std::nullopt;
    QDBusMessage devices = QDBusMessage::createMethodCall(m_service, QLatin1String(kDaemonPath),
                                                          QLatin1String(kDaemonInterface), QStringLiteral("devices"));
    devices << true << true; // reachable and paired only
    const QDBusMessage reply = bus.call(devices, QDBus::Block, kLookTimeoutMs);
    if (!isReply(reply) || reply.arguments().isEmpty())
        return std::nullopt;
    // The ids become object paths: only what a path element may hold.
    static const QRegularExpression pathElement(QStringLiteral("^[A-Za-z0-9_]+$"));
    // The daemon's order decides between several phones. The calls run one after another, so with
    // two devices a hanging daemon can hold a look for 1 s for the list and 1 s for each device, 3
    // s in all.
    for (const QString& id : reply.arguments().constFirst().toStringList()) {
        // An id with another character, such as "a-b", is passed over and the search goes on with
        // the next device.
        if (!pathElement.match(id).hasMatch())
            continue;
        QDBusMessage hasPlugin = QDBusMessage::createMethodCall(
            m_service, devicePath(id), QLatin1String(kDeviceInterface), QStringLiteral("hasPlugin"));
        hasPlugin << QString::fromLatin1(kSmsPlugin);
        const QDBusMessage answer = bus.call(hasPlugin, QDBus::Block, kLookTimeoutMs);
        // A device that fails to answer counts as one without the plugin.
        if (isReply(answer) && !answer.arguments().isEmpty() && answer.arguments().constFirst().toBool())
            return id;
    }
    return std::nullopt;
}

bool KdeConnectTexting::available() const
{
    // Held during the look, so threads that ask at the same moment wait for one look and share its
    // answer instead of each starting their own.
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    // No time is stored before the first look, which forces one. The time kept is the one from
    // before the look: with the default 2 s, an answer that took 1.5 s to get is reused for 0.5 s
    // more.
    if (!m_checkedAt || now - *m_checkedAt >= m_fresh) {
        m_available = textingDevice().has_value();
        m_checkedAt = now;
    }
    return m_available;
}

std::expected<void, TextingFailure> KdeConnectTexting::sendText(const QString& handle, const QString& text) const
{
    // Refused before a bus call is made, and the remembered answer stays as it was.
    if (handle.contains(u'@'))
        return std::unexpected(
            TextingFailure{TextingFailure::Kind::notAvailable, QStringLiteral("not a phone number")});
    // The remembered answer is not used here, as the phone may have gone since and the send needs
    // its id anyway. The look runs before the lock is taken, so it does not hold up available() on
    // another thread.
    const std::optional<QString> device = textingDevice();
    {
        std::lock_guard lock(m_mutex);
        m_available = device.has_value();
        m_checkedAt = std::chrono::steady_clock::now();
    }
    if (!device)
        return std::unexpected(
            TextingFailure{TextingFailure::Kind::notAvailable, QStringLiteral("no reachable phone that sends texts")});

    // Each address is a one-field structure of its own in a variant, as the daemon's own clients send it.
    QDBusArgument address;
    address.beginStructure();
    address << handle;
    address.endStructure();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage send = QDBusMessage::createMethodCall(m_service, devicePath(*device) + QStringLiteral("/sms"),
                                                       QLatin1String(kSmsInterface), QStringLiteral("sendSms"));
    // Both lists travel as arrays of variants, which makes the signature avsav; the last one is
    // sent although it is empty, to keep that signature.
    send << QVariantList{QVariant::fromValue(address)} << text << QVariantList{};
    const QDBusMessage reply = bus.call(send, QDBus::Block, kSendTimeoutMs);
    if (isReply(reply))
        return {};
    const QString error = reply.errorName();
    // When no answer came in time the daemon may still send the text, so trying again could send
    // it twice. Other errors, an unknown method for instance, are reported as refused.
    const bool unanswered = error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                            || error == QLatin1String("org.freedesktop.DBus.Error.Timeout");
    return std::unexpected(TextingFailure{unanswered ? TextingFailure::Kind::noAnswer : TextingFailure::Kind::refused,
                                          error + QStringLiteral(": ") + reply.errorMessage()});
}

} // namespace orvane
