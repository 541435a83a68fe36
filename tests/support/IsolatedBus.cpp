#include "IsolatedBus.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace orvane::testing {

namespace {

QString configuration(const QString& socketName)
{
    // No service folder at all, not even the standard ones: nothing can be started on the bus. The socket is an
    // abstract one, so no file of the bus outlives the test.
    return QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig>\n"
                          "  <type>session</type>\n"
                          "  <listen>unix:abstract=%1</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow eavesdrop=\"true\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n")
        .arg(socketName);
}

} // namespace

IsolatedBus::IsolatedBus()
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        m_problem = QStringLiteral("no folder for the bus configuration");
        return;
    }
    const QString socketName = QStringLiteral("orvane-test-bus-%1-%2")
                                   .arg(QString::number(::getpid()), QUuid::createUuid().toString(QUuid::Id128));
    const QString config = folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration(socketName).toUtf8()) < 0) {
        m_problem = QStringLiteral("could not write the bus configuration");
        return;
    }
    file.close();
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments(
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // The bus ends with the test's process however that ends: a bus kept for the whole program (one the keyring
    // library holds on to) is never destroyed, and a test that crashes destroys nothing.
    const pid_t test = ::getpid();
    m_daemon.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != test)
            ::_exit(1);
    });
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000)) {
        m_problem = QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(m_daemon.readAllStandardError());
        return;
    }
    // Read by now: the bus printed its address once it had its configuration.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        m_problem = QStringLiteral("dbus-daemon printed no address");
}

IsolatedBus::~IsolatedBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

std::optional<QString> IsolatedBus::problem() const
{
    return m_problem.isEmpty() ? std::nullopt : std::optional(m_problem);
}

} // namespace orvane::testing
