#pragma once

#include "config/OrvaneProduct.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

namespace orvane {

class Bundle;

// Environment variables in the order they are handed to a child process.
using EnvironmentVariables = QList<std::pair<QString, QString>>;

// Lays `variables` over `environment`; a variable of the list replaces one of the same name.
void overlayEnvironment(QProcessEnvironment& environment, const EnvironmentVariables& variables);

// The application's build-time settings (Info.plist keys with built-in fallbacks), the one
// environment switch, and the folders and agent environment derived from them.
class AppConfiguration {
public:
    // Fallbacks when the Info.plist has no usable value.
    static constexpr const char* kDefaultAPIBaseURL = "https://api.nembry.example";
    static constexpr const char* kLocalAPIBaseURL = "http://127.0.0.1:8420";
    static constexpr const char* kDefaultEnvName = "prod";
    static constexpr const char* kDefaultSignInServiceURL = "https://auth.nembry.example";
    static constexpr const char* kDefaultSignInAnonKey =
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJuZW1icnktYXV0aCIsInJlZiI6Im5lbWJyeS1sb2NhbHh4eHh4Iiwicm9sZSI6ImFub24iLCJpYXQiOjE3NjcyMjU2MDAsImV4cCI6MjA4Mjc1ODQwMH0.P8XHg1sp88wXJv5ivlkdSHbKsjFIQxRLZL3qhimdRvM";
    static constexpr const char* kDefaultConfigDirName = ".orvane";
    static constexpr const char* kDefaultKeychainService = "com.orvane.agent";
    // The Link wallet's public web host, when the Info.plist has no OVLinkWalletHost.
    static constexpr const char* kDefaultLinkWalletHost = "link.com";
    // The agent's home folder name; it never follows OVConfigDirName.
    static constexpr const char* kAgentHomeDirName = ".orvane";

    // A fixed configuration: `info` as parsed from an Info.plist, `environment` for ORVANE_LOCAL
    // and HOME, `homePath` as the user's home folder.
    AppConfiguration(QVariantMap info, const QProcessEnvironment& environment, QString homePath);

    // The application's configuration: Bundle::main()'s Info.plist and ORVANE_LOCAL are read once;
    // the home folder and HOME are read on each call of the folder functions.
    static const AppConfiguration& shared();

    // The value of `key` when it is a string of at least one character.
    std::optional<QString> infoPlistString(const QString& key) const;
    // The maker's web site ("OVWebsiteURL") without a trailing "/"; empty when the bundle sets none.
    QString makerWebSiteURL() const;

    const QString& apiBaseURL() const { return m_apiBaseURL; }
    const QString& envName() const { return m_envName; }
    const QString& signInServiceURL() const { return m_signInServiceURL; }
    const QString& signInServiceAnonKey() const { return m_signInServiceAnonKey; }
    const QString& signInAnonKey() const { return m_signInServiceAnonKey; }
    const QString& configDirName() const { return m_configDirName; }
    const QString& agentKeychainService() const { return m_agentKeychainService; }
    bool isQASidecar() const { return m_isQASidecar; }
    // OVLinkWalletHost as stamped, trimmed: an empty stamp configures no host (nothing passes).
    const QString& linkWalletHost() const { return m_linkWalletHost; }
    // The edition stamped in OVProduct; absent when missing, not text or not a known edition.
    std::optional<OrvaneProduct> product() const { return m_product; }
    // The edition the build behaves as: the stamp, else `all`. Only the agent's environment tells
    // an unstamped build from one stamped "all".
    OrvaneProduct currentProduct() const { return m_product.value_or(OrvaneProduct::all); }

    // The home folder with configDirName appended; created (0700, with missing parents) when
    // missing. A failure to create is ignored: it shows up later in whatever uses the folder.
    QString configDirectory() const;
    // The same path, without making the folder.
    QString configDirectoryPath() const;
    // The fixed ".orvane" folder of HOME shared with the agent and the native host; the
    // configuration folder in QA-sidecar mode. Not created.
    QString agentHomeDirectory() const;
    // The variables every run of the agent executable receives, in this order.
    EnvironmentVariables agentEnvironment(std::optional<OrvaneProduct> product) const;

private:
    AppConfiguration(QVariantMap info, const QProcessEnvironment& environment, std::function<QString()> homePath,
                     std::function<std::optional<QString>()> homeVariable);

    QVariantMap m_info;
    std::function<QString()> m_homePath;
    std::function<std::optional<QString>()> m_homeVariable;

    QString m_apiBaseURL;
    QString m_envName;
    QString m_signInServiceURL;
    QString m_signInServiceAnonKey;
    QString m_configDirName;
    QString m_agentKeychainService;
    bool m_isQASidecar = false;
    QString m_linkWalletHost;
    std::optional<OrvaneProduct> m_product;
};

// The shared configuration's values, for the rest of the application.
std::optional<QString> infoPlistString(const QString& key);
QString apiBaseURL();
QString envName();
QString signInServiceURL();
QString signInServiceAnonKey();
QString signInAnonKey();
QString configDirName();
QString agentKeychainService();
bool isQASidecar();
QString linkWalletHost();
OrvaneProduct currentProduct();
QString configDirectory();
// The configuration folder's path without making it: for callers that make it themselves when they
// write, such as the session store, whose reads are frequent.
QString configDirectoryPath();
QString agentHomeDirectory();
EnvironmentVariables agentEnvironment(std::optional<OrvaneProduct> product);
// The address users write to for help ("OVSupportEmail") and the maker's web site without a trailing
// "/" ("OVWebsiteURL"); empty when the bundle sets none.
QString supportEmailAddress();
QString makerWebSiteURL();

// Whether `host` names this computer's loopback ("localhost" or a loopback address).
bool isLoopbackHost(const QString& host);

// The API is the local stand-in engine: its address is on this computer's loopback.
bool isLocalEngine(const QString& apiBaseURL);
bool apiIsLocalEngine();
// Where the local engine started by `./x run` leaves the latest e-mail or text code: its data folder beside the app's.
QString localEngineCodeFile();

} // namespace orvane
