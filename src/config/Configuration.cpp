#include "config/Configuration.h"

#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrl>

#include <sys/stat.h>

namespace orvane {

namespace {

QString orDefault(const std::optional<QString>& value, const char* fallback)
{
    return value.value_or(QString::fromLatin1(fallback));
}

QString joinPath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

// Creates `path` with mode 0700 (missing parents with the default mode). Leaves an existing
// folder as it is; failures are not reported.
void createPrivateFolder(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    const QString parent = QFileInfo(path).absolutePath();
    QDir().mkpath(parent);
    ::mkdir(QFile::encodeName(path).constData(), 0700);
}

} // namespace

void overlayEnvironment(QProcessEnvironment& environment, const EnvironmentVariables& variables)
{
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
}

AppConfiguration::AppConfiguration(QVariantMap info, const QProcessEnvironment& environment, QString homePath)
    : AppConfiguration(
        std::move(info), environment, [homePath] { return homePath; },
        [environment]() -> std::optional<QString> {
            if (!environment.contains(QStringLiteral("HOME")))
                return std::nullopt;
            return environment.value(QStringLiteral("HOME"));
        })
{
}

AppConfiguration::AppConfiguration(QVariantMap info, const QProcessEnvironment& environment,
                                   std::function<QString()> homePath,
                                   std::function<std::optional<QString>()> homeVariable)
    : m_info(std::move(info))
    , m_homePath(std::move(homePath))
    , m_homeVariable(std::move(homeVariable))
{
    // Only exactly "1" selects the local server: "true", "1 " and the like do not.
    if (environment.value(QStringLiteral("ORVANE_LOCAL")) == QLatin1String("1"))
        m_apiBaseURL = QString::fromLatin1(kLocalAPIBaseURL);
    else
        m_apiBaseURL = orDefault(infoPlistString(QStringLiteral("OVAPIBaseURL")), kDefaultAPIBaseURL);

    m_envName = orDefault(infoPlistString(QStringLiteral("OVEnvName")), kDefaultEnvName);
    m_signInServiceURL = orDefault(infoPlistString(QStringLiteral("OVSupabaseURL")), kDefaultSignInServiceURL);
    m_signInServiceAnonKey = orDefault(infoPlistString(QStringLiteral("OVSupabaseAnonKey")), kDefaultSignInAnonKey);
    m_configDirName = orDefault(infoPlistString(QStringLiteral("OVConfigDirName")), kDefaultConfigDirName);
    m_agentKeychainService = orDefault(infoPlistString(QStringLiteral("OVKeychainService")), kDefaultKeychainService);
    m_isQASidecar = infoPlistString(QStringLiteral("OVQASidecar")) == QStringLiteral("1");
    // Only a missing key falls back: an empty stamp is a deliberate "no host".
    const QVariant linkHost = m_info.value(QStringLiteral("OVLinkWalletHost"));
    m_linkWalletHost = linkHost.typeId() == QMetaType::QString ? linkHost.toString().trimmed()
                                                               : QString::fromLatin1(kDefaultLinkWalletHost);
    // Parsed here, once per configuration, so an unknown stamp is logged once and not per read.
    m_product = parseProductStamp(m_info.value(QStringLiteral("OVProduct")));
}

const AppConfiguration& AppConfiguration::shared()
{
    // A function-local static: initialised once, thread-safe.
    static const AppConfiguration configuration(
        Bundle::main().info(), QProcessEnvironment::systemEnvironment(), [] { return Paths::homeDirectory(); },
        []() -> std::optional<QString> {
            if (!qEnvironmentVariableIsSet("HOME"))
                return std::nullopt;
            return qEnvironmentVariable("HOME");
        });
    return configuration;
}

std::optional<QString> AppConfiguration::infoPlistString(const QString& key) const
{
    const QVariant value = m_info.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString AppConfiguration::configDirectory() const
{
    const QString path = configDirectoryPath();
    createPrivateFolder(path);
    return path;
}

QString AppConfiguration::configDirectoryPath() const
{
    return joinPath(m_homePath(), m_configDirName);
}

QString AppConfiguration::agentHomeDirectory() const
{
    if (m_isQASidecar)
        return configDirectory();
    const QString agentHome = QString::fromLatin1(kAgentHomeDirName);
    // An empty HOME would make the folder relative to the working folder: use the home folder then.
    if (const auto home = m_homeVariable(); home && !home->isEmpty())
        return joinPath(*home, agentHome);
    return joinPath(m_homePath(), agentHome);
}

EnvironmentVariables AppConfiguration::agentEnvironment(std::optional<OrvaneProduct> product) const
{
    const QString folder = configDirectory();
    EnvironmentVariables variables{
        {QStringLiteral("ORVANE_AGENT_CLOUD_SERVER_URL"), m_apiBaseURL},
        {QStringLiteral("ORVANE_AGENT_SUPABASE_URL"), m_signInServiceURL},
        {QStringLiteral("ORVANE_AGENT_SUPABASE_ANON_KEY"), m_signInServiceAnonKey},
        {QStringLiteral("ORVANE_AGENT_TOKEN_FILE"), joinPath(folder, QStringLiteral("token.json"))},
        {QStringLiteral("ORVANE_AGENT_STATE_FILE"), joinPath(folder, QStringLiteral("daemon_state.json"))},
        {QStringLiteral("ORVANE_AGENT_OFFLINE_QUEUE_FILE"), joinPath(folder, QStringLiteral("offline_queue.json"))},
        {QStringLiteral("ORVANE_AGENT_HEARTBEAT_FILE"), joinPath(folder, QStringLiteral("agent_heartbeat.json"))},
        {QStringLiteral("ORVANE_AGENT_KEYRING_SERVICE"), m_agentKeychainService},
    };
    if (product)
        variables.append({QStringLiteral("ORVANE_PRODUCT"), rawValue(*product)});
    return variables;
}

std::optional<QString> infoPlistString(const QString& key)
{
    return AppConfiguration::shared().infoPlistString(key);
}

QString apiBaseURL()
{
    return AppConfiguration::shared().apiBaseURL();
}

QString envName()
{
    return AppConfiguration::shared().envName();
}

QString signInServiceURL()
{
    return AppConfiguration::shared().signInServiceURL();
}

QString signInServiceAnonKey()
{
    return AppConfiguration::shared().signInServiceAnonKey();
}

QString signInAnonKey()
{
    return AppConfiguration::shared().signInAnonKey();
}

QString configDirName()
{
    return AppConfiguration::shared().configDirName();
}

QString agentKeychainService()
{
    return AppConfiguration::shared().agentKeychainService();
}

bool isLoopbackHost(const QString& host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

bool isLocalEngine(const QString& apiBaseURL)
{
    return isLoopbackHost(QUrl(apiBaseURL).host());
}

bool apiIsLocalEngine()
{
    return isLocalEngine(apiBaseURL());
}

QString localEngineCodeFile()
{
    return Paths::applicationSupportDirectory() + QStringLiteral("/engine/sign-in-code.json");
}

bool isQASidecar()
{
    return AppConfiguration::shared().isQASidecar();
}

OrvaneProduct currentProduct()
{
    return AppConfiguration::shared().currentProduct();
}

QString configDirectory()
{
    const QString path = configDirectoryPath();
    createPrivateFolder(path);
    return path;
}

QString configDirectoryPath()
{
    // The home folder is HOME's value cleaned up (the root folder when empty), and tests change HOME
    // between cases: the path is kept per thread for the HOME it was made from.
    struct Cached {
        QByteArray home;
        QString path;
        bool known = false;
    };
    thread_local Cached cached;
    QByteArray home = qgetenv("HOME");
    if (!cached.known || cached.home != home)
        cached = Cached{std::move(home), AppConfiguration::shared().configDirectoryPath(), true};
    return cached.path;
}

QString linkWalletHost()
{
    return AppConfiguration::shared().linkWalletHost();
}

QString agentHomeDirectory()
{
    return AppConfiguration::shared().agentHomeDirectory();
}

EnvironmentVariables agentEnvironment(std::optional<OrvaneProduct> product)
{
    return AppConfiguration::shared().agentEnvironment(product);
}

QString supportEmailAddress()
{
    return infoPlistString(QStringLiteral("OVSupportEmail")).value_or(QString());
}

QString AppConfiguration::makerWebSiteURL() const
{
    QString url = infoPlistString(QStringLiteral("OVWebsiteURL")).value_or(QString());
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString makerWebSiteURL()
{
    return AppConfiguration::shared().makerWebSiteURL();
}

} // namespace orvane
