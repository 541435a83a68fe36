#pragma once

#include <QProcess>
#include <QString>

#include <optional>

namespace orvane::testing {

// A D-Bus session bus of the test's own: a dbus-daemon whose configuration lists no folder of services, so none of
// the machine's services (a desktop portal, a keyring) can be started on it and every name on it is one the test
// registered. Stopped with the object, or with the test's process if the object is never destroyed; it leaves no file.
class IsolatedBus {
public:
    IsolatedBus();
    ~IsolatedBus();
    IsolatedBus(const IsolatedBus&) = delete;
    IsolatedBus& operator=(const IsolatedBus&) = delete;

    // The address to connect to (QDBusConnection::connectToBus); empty when the daemon did not start.
    const QString& address() const { return m_address; }
    // Why the bus is missing, when it is.
    std::optional<QString> problem() const;
    // The daemon's process id; 0 when it is not running.
    qint64 processId() const { return m_daemon.processId(); }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_problem;
};

} // namespace orvane::testing
