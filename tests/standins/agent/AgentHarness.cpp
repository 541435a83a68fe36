/*
 * Launches the agent executable from the application bundle inside a private home and collects
 * what it prints and writes. The constructor works out one child environment, the setters replace
 * single variables in it, and both ways of launching hand it to the child at start, so a setter
 * has to be called before the launch it should affect. One launch returns a live process to the
 * caller; the other waits for the child's end and returns its output and exit code. The file
 * readers look in the private home's configuration directory.
 */
#include "AgentHarness.h"

#include "BuildPaths.h"
#include "config/Configuration.h"
#include "platform/core/Paths.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <sys/stat.h>

namespace orvane::test {

QString agentExecutable()
{
    return buildBundleDir() + QStringLiteral("/Contents/Resources/agent/orvane-agent");
}

QList<QByteArray> AgentRun::outLines() const
{
    QList<QByteArray> lines = out.split('\n');
    // "a\nb" splits into "a" and "b", and the unfinished "b" goes; "a\n" leaves "a". Empty output
    // still splits into one empty element, so there is something to remove.
    lines.removeLast(); // the part after the last line feed is not a line
    return lines;
}

AgentHarness::AgentHarness()
{
    // The environment the supervisor builds: its own, the agent variables laid over it, the app's
    // version, and never ORVANE_PORT.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    const AppConfiguration config(QVariantMap{{QStringLiteral("OVSupabaseURL"), QStringLiteral("http://127.0.0.1:9")}},
                                  own, m_home.path());
    m_env = own;
    overlayEnvironment(m_env, config.agentEnvironment(OrvaneProduct::all));
    m_env.insert(QStringLiteral("ORVANE_APP_VERSION"), QStringLiteral("1.0.0"));
    m_env.remove(QStringLiteral("ORVANE_PORT"));
    // Removed last, so that a scenario inherited from the shell running the tests does not steer
    // the child; setScenarioText puts the variable back.
    m_env.remove(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"));
}

void AgentHarness::setSignInService(const QString& url)
{
    m_env.insert(QStringLiteral("ORVANE_AGENT_SUPABASE_URL"), url);
}

void AgentHarness::setCloudServer(const QString& url)
{
    m_env.insert(QStringLiteral("ORVANE_AGENT_CLOUD_SERVER_URL"), url);
}

QString AgentHarness::configDir() const
{
    return m_home.configDirectory();
}

QString AgentHarness::configFile(const QString& name) const
{
    return QDir(configDir()).filePath(name);
}

QString AgentHarness::agentLog() const
{
    return QDir(Paths::logsDirectory()).filePath(QStringLiteral("agent.log"));
}

void AgentHarness::setScenario(const QJsonObject& scenario)
{
    setScenarioText(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
}

void AgentHarness::setScenarioText(const QByteArray& text)
{
    const QString path = QDir(m_home.path()).filePath(QStringLiteral("scenario.json"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
    // The file is flushed and closed when `f` is destroyed at return, so a child launched
    // afterwards reads the complete text.
    m_env.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"), path);
}

std::unique_ptr<QProcess> AgentHarness::startDaemon() const
{
    auto p = std::make_unique<QProcess>();
    p->setProgram(agentExecutable());
    p->setWorkingDirectory(QFileInfo(agentExecutable()).absolutePath());
    p->setProcessEnvironment(m_env);
    // Standard error joins standard output, so a single readAll() gives a failing test both.
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start();
    p->waitForStarted();
    return p;
}

AgentRun AgentHarness::run(const QStringList& args, const std::function<void(const QByteArray& line)>& onLine) const
{
    QProcess p;
    p.setProgram(agentExecutable());
    p.setArguments(args);
    p.setProcessEnvironment(m_env);
    AgentRun r;
    qsizetype seen = 0;   // of r.out, handed to `onLine`
    bool handing = false; // a handler that waits lets more output in; the loop below hands it on in order
    const auto readLines = [&] {
        r.out += p.readAllStandardOutput();
        if (handing)
            return;
        handing = true;
        // The search is repeated on each pass because a waiting handler can append to r.out
        // through the nested call. With "a\nbc" the handler gets "a", `seen` becomes 2, and "bc"
        // stays until its line feed arrives.
        for (qsizetype end = r.out.indexOf('\n', seen); end >= 0; end = r.out.indexOf('\n', seen)) {
            const QByteArray line = r.out.mid(seen, end - seen);
            seen = end + 1;
            if (onLine)
                onLine(line);
        }
        handing = false;
    };
    QObject::connect(&p, &QProcess::readyReadStandardOutput, readLines);
    // Waits in an event loop, so that a server of the test's own can answer the child meanwhile.
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    p.start();
    // A child that has already ended will not emit finished again, and a quit before exec() is
    // lost, so the loop is entered just for a running child.
    if (p.waitForStarted() && p.state() != QProcess::NotRunning)
        loop.exec();
    readLines();
    r.exitStatus = p.exitStatus();
    r.exitCode = p.exitCode();
    r.err = p.readAllStandardError();
    return r;
}

std::optional<QJsonObject> AgentHarness::readJson(const QString& name) const
{
    QFile f(configFile(name));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Empty or half-written text does not parse to an object, so a polling caller gets nullopt and
    // can try again.
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

qint64 AgentHarness::modifiedNs(const QString& name) const
{
    struct stat st = {};
    if (::stat(QFile::encodeName(configFile(name)).constData(), &st) != 0)
        return 0;
    // Widened before multiplying: 2 s and 5 ns give 2000000005.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace orvane::test
