#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace orvane::testing {

// A D-Bus session bus of the test's own: a dbus-daemon whose configuration lists one empty folder of
// services, so none of the machine's services (a desktop portal, a keyring) can be started on it and
// every name on it is one the test registered. Stopped with the object.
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

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_problem;
};

} // namespace orvane::testing
