/*
 * Checks how the configuration turns Info.plist values, environment variables and a home folder
 * into URLs, names, flags, paths and the agent's environment. Most tests are tables: each row goes
 * into a fresh map, the fixture builds a configuration from it, and one getter is compared with
 * the expected result. The fixture gives each test its own temporary home, so folders created on
 * the way stay out of the real one. The last two tests leave the fixture: one overlays variables
 * on an environment, the other reads the shared configuration under a temporary home.
 */
#include "config/Configuration.h"

#include "CapturingLog.h"
#include "FileMode.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace orvane;

namespace {

// Starts from an empty environment instead of the process's own, so variables set on the machine
// cannot change a result. A name given twice keeps its last value.
QProcessEnvironment environment(std::initializer_list<std::pair<const char*, QString>> variables)
{
    QProcessEnvironment env;
    for (const auto& [name, value] : variables)
        env.insert(QString::fromLatin1(name), value);
    return env;
}

// Keeps the order and any duplicates of the list.
QStringList names(const EnvironmentVariables& variables)
{
    QStringList out;
    for (const auto& [name, value] : variables)
        out << name;
    return out;
}

// Returns the first match. A missing name gives an empty string, just like a variable set to
// nothing, so compare against non-empty text or use names() to prove absence.
QString valueOf(const EnvironmentVariables& variables, const QString& name)
{
    for (const auto& [n, v] : variables) {
        if (n == name)
            return v;
    }
    return {};
}

class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }
    QString home() const { return m_home.path(); }
    // Fills in HOME with the temporary home unless the test set one itself. The test is for
    // presence, not content, so a HOME that a test sets to empty text is left alone.
    AppConfiguration make(QVariantMap info, QProcessEnvironment env = {}) const
    {
        if (!env.contains(QStringLiteral("HOME")))
            env.insert(QStringLiteral("HOME"), home());
        return AppConfiguration(std::move(info), env, home());
    }

    QTemporaryDir m_home;
};

struct BaseURLCase {
    const char* name;
    // Without a value the variable is not set at all; an empty string means it is set but empty.
    std::optional<QString> orvaneLocal;
    QVariant plistValue; // invalid: key absent
    QString expected;
};

// Only the exact text "1" selects the local server, and it then beats the plist. Otherwise
// non-empty plist text is used, and anything else gives the built-in address: "1 " with the
// staging plist yields staging, while the number 42 yields the built-in one.
TEST_F(ConfigurationTest, ApiBaseURLChoice)
{
    // The trailing slash is deliberate in the data: it must come back unchanged, which shows that
    // the address is not normalised.
    const QString staging = QStringLiteral("https://api.staging.example/");
    const QString local = QStringLiteral("http://127.0.0.1:8420");
    const QString builtIn = QStringLiteral("https://api.nembry.example");
    const BaseURLCase cases[] = {
        {"local wins over plist", QStringLiteral("1"), staging, local},
        {"local without plist", QStringLiteral("1"), {}, local},
        {"true is not 1", QStringLiteral("true"), staging, staging},
        {"trailing space is not 1", QStringLiteral("1 "), staging, staging},
        {"leading space is not 1", QStringLiteral(" 1"), staging, staging},
        {"zero", QStringLiteral("0"), staging, staging},
        {"empty variable", QString(), staging, staging},
        {"plist used as written", std::nullopt, staging, staging},
        {"empty plist value", std::nullopt, QStringLiteral(""), builtIn},
        {"number in plist", std::nullopt, 42, builtIn},
        {"bool in plist", std::nullopt, true, builtIn},
        {"nothing", std::nullopt, {}, builtIn},
    };
    for (const auto& c : cases) {
        QVariantMap info;
        // An invalid variant stands for an absent key, so nothing is inserted; empty text is valid
        // and does go in.
        if (c.plistValue.isValid())
            info.insert(QStringLiteral("OVAPIBaseURL"), c.plistValue);
        QProcessEnvironment env;
        if (c.orvaneLocal)
            env.insert(QStringLiteral("ORVANE_LOCAL"), *c.orvaneLocal);
        EXPECT_EQ(make(info, env).apiBaseURL(), c.expected) << c.name;
    }
}

struct StringKeyCase {
    const char* key;
    QVariant plistValue; // invalid: key absent
    // A pointer to the getter under test, which lets one table cover getters that share the same
    // fallback rule.
    const QString& (AppConfiguration::*accessor)() const;
    QString expected;
};

// A value counts only if it is text and not empty. The number 7, the bool true and a list are not
// converted to text; they give the default as if the key were absent.
TEST_F(ConfigurationTest, StringKeysFallBackUnlessNonEmptyText)
{
    // Two getters, signInServiceAnonKey and signInAnonKey, read the same plist key and share this
    // default.
    const QString anonKey = QString::fromLatin1(AppConfiguration::kDefaultSignInAnonKey);
    const StringKeyCase cases[] = {
        {"OVEnvName", {}, &AppConfiguration::envName, QStringLiteral("prod")},
        {"OVEnvName", QStringLiteral(""), &AppConfiguration::envName, QStringLiteral("prod")},
        {"OVEnvName", QStringLiteral("graph"), &AppConfiguration::envName, QStringLiteral("graph")},
        {"OVSupabaseURL", {}, &AppConfiguration::signInServiceURL, QStringLiteral("https://auth.nembry.example")},
        {"OVSupabaseURL", 7, &AppConfiguration::signInServiceURL, QStringLiteral("https://auth.nembry.example")},
        {"OVSupabaseURL", QStringLiteral("https://auth.test"), &AppConfiguration::signInServiceURL,
         QStringLiteral("https://auth.test")},
        {"OVSupabaseAnonKey", {}, &AppConfiguration::signInServiceAnonKey, anonKey},
        {"OVSupabaseAnonKey", QStringLiteral(""), &AppConfiguration::signInAnonKey, anonKey},
        {"OVSupabaseAnonKey", QStringLiteral("a.b.c"), &AppConfiguration::signInAnonKey, QStringLiteral("a.b.c")},
        {"OVConfigDirName", true, &AppConfiguration::configDirName, QStringLiteral(".orvane")},
        {"OVConfigDirName", QStringLiteral(".orvane-qa"), &AppConfiguration::configDirName,
         QStringLiteral(".orvane-qa")},
        {"OVKeychainService", QVariantList{QStringLiteral("x")}, &AppConfiguration::agentKeychainService,
         QStringLiteral("com.orvane.agent")},
        {"OVKeychainService", QStringLiteral("com.test.agent"), &AppConfiguration::agentKeychainService,
         QStringLiteral("com.test.agent")},
    };
    for (const auto& c : cases) {
        QVariantMap info;
        if (c.plistValue.isValid())
            info.insert(QString::fromLatin1(c.key), c.plistValue);
        const AppConfiguration config = make(info);
        // The parentheses around the member access are required, since a call binds tighter than
        // the pointer-to-member operator.
        EXPECT_EQ((config.*c.accessor)(), c.expected) << c.key << " = " << c.plistValue.toString().toStdString();
    }
}

TEST_F(ConfigurationTest, BuiltInAnonKeyIsAThreePartJwtOf208Characters)
{
    const QString key = QString::fromLatin1(AppConfiguration::kDefaultSignInAnonKey);
    // The exact length catches a constant that lost or gained characters when edited.
    EXPECT_EQ(key.size(), 208);
    // Splitting keeps empty parts, so three parts mean exactly two dots.
    EXPECT_EQ(key.split(QLatin1Char('.')).size(), 3);
}

TEST_F(ConfigurationTest, QASidecarOnlyForExactlyOne)
{
    // The integer 1 matters here: converted to text it would read "1" and pass, so the value's
    // type has to be checked before its content.
    const std::pair<QVariant, bool> cases[] = {
        {QStringLiteral("1"), true},
        {QStringLiteral("yes"), false},
        {QStringLiteral("true"), false},
        {QStringLiteral("1 "), false},
        {QStringLiteral(""), false},
        {1, false},
        {true, false},
        {QVariant(), false},
    };
    for (const auto& [value, expected] : cases) {
        QVariantMap info;
        if (value.isValid())
            info.insert(QStringLiteral("OVQASidecar"), value);
        EXPECT_EQ(make(info).isQASidecar(), expected) << value.toString().toStdString();
    }
}

// Differs from the other text keys in two ways: empty text is kept instead of replaced by the
// default, and surrounding spaces are trimmed. A value that is not text still counts as missing,
// so 7 gives link.com.
TEST_F(ConfigurationTest, LinkWalletHostFallsBackOnlyWhenTheKeyIsMissing)
{
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(), QStringLiteral("link.com")},
        {QStringLiteral("link.example"), QStringLiteral("link.example")},
        {QStringLiteral(" link.example "), QStringLiteral("link.example")},
        {QStringLiteral(""), QString()}, // a deliberate "no host"
        {7, QStringLiteral("link.com")},
    };
    for (const auto& [value, expected] : cases) {
        QVariantMap info;
        if (value.isValid())
            info.insert(QStringLiteral("OVLinkWalletHost"), value);
        // A null and an empty QString compare equal, so the "no host" row accepts either.
        EXPECT_EQ(make(info).linkWalletHost(), expected) << value.toString().toStdString();
    }
}

// The match is case-sensitive and untrimmed, so "Graph" and " graph" both give no product. A near
// miss is not corrected to the edition it resembles.
TEST_F(ConfigurationTest, ProductStampIsAnExactEdition)
{
    const std::pair<QVariant, std::optional<OrvaneProduct>> cases[] = {
        {QStringLiteral("all"), OrvaneProduct::all},
        {QStringLiteral("graph"), OrvaneProduct::graph},
        {QStringLiteral("commerce"), OrvaneProduct::commerce},
        {QStringLiteral("Graph"), std::nullopt},
        {QStringLiteral(" graph"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {true, std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        QVariantMap info;
        if (value.isValid())
            info.insert(QStringLiteral("OVProduct"), value);
        EXPECT_EQ(make(info).product(), expected) << value.toString().toStdString();
    }
}

// Only non-empty text that names no edition is worth a log line. A missing key, empty text and
// values of other types also leave the build unstamped, but silently.
TEST_F(ConfigurationTest, AnUnknownProductStampIsLoggedOnceAndTheBuildRunsAsEveryEdition)
{
    struct Case {
        const char* name;
        QVariant value; // invalid: key absent
        std::optional<OrvaneProduct> stamp;
        QStringList lines;
    };
    // Builds the expected line with the value exactly as written, so the leading space of "
    // commerce" must show up between the quotes.
    const auto unknown = [](const QString& value) {
        return QStringList{QStringLiteral("[Orvane] Info.plist OVProduct=\"") + value
                           + QStringLiteral("\" is not a known product — treating this build as unstamped, which "
                                            "shows every source")};
    };
    const Case cases[] = {
        {"upper-case C", QStringLiteral("Commerce"), std::nullopt, unknown(QStringLiteral("Commerce"))},
        {"leading space", QStringLiteral(" commerce"), std::nullopt, unknown(QStringLiteral(" commerce"))},
        {"missing", QVariant(), std::nullopt, {}},
        // What the build writes for an unstamped bundle.
        {"empty text", QStringLiteral(""), std::nullopt, {}},
        {"integer", 3, std::nullopt, {}},
        {"array", QVariantList{QStringLiteral("commerce")}, std::nullopt, {}},
        {"stamped", QStringLiteral("commerce"), OrvaneProduct::commerce, {}},
    };
    for (const Case& c : cases) {
        // A fresh log for each row keeps lines of earlier rows out of the count. It is in place
        // before the configuration is built, so a line written that early is caught too.
        CapturingLog log;
        QVariantMap info;
        if (c.value.isValid())
            info.insert(QStringLiteral("OVProduct"), c.value);
        const AppConfiguration config = make(info);
        EXPECT_EQ(config.product(), c.stamp) << c.name;
        // The repeated read is intended: if every read logged, the row "Commerce" would collect
        // more than one line and fail the comparison below.
        EXPECT_EQ(config.product(), c.stamp) << c.name;
        // The product getter reports the stamp itself, possibly none; currentProduct replaces none
        // with the full edition.
        EXPECT_EQ(config.currentProduct(), c.stamp.value_or(OrvaneProduct::all)) << c.name;
        EXPECT_EQ(log.systemLines(), c.lines) << c.name;
    }
}

TEST_F(ConfigurationTest, ConfigDirectoryIsCreatedPrivateUnderHome)
{
    const AppConfiguration config = make({});
    // Asking for the path is what creates the folder, so this call has to come before the checks
    // on disk.
    const QString folder = config.configDirectory();
    EXPECT_EQ(folder, home() + QStringLiteral("/.orvane"));
    ASSERT_TRUE(QFileInfo(folder).isDir());
    // The mask keeps the permission bits alone; 0700 leaves the folder open to its owner and
    // closed to group and others.
    EXPECT_EQ(modeOf(folder) & 0777, 0700);
}

TEST_F(ConfigurationTest, ConfigDirectoryIgnoresAFolderThatCannotBeCreated)
{
    // The home "folder" is a plain file: the folder cannot exist, the path is still answered.
    const QString file = home() + QStringLiteral("/not-a-folder");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Built directly, because make() would pass the fixture's valid home instead of the plain
    // file.
    const AppConfiguration config({}, {}, file);
    EXPECT_EQ(config.configDirectory(), file + QStringLiteral("/.orvane"));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("/.orvane")));
}

// Two folders are easy to mix up here. The config folder and the four agent files in it follow the
// configured name, while the agent home keeps the fixed name .orvane.
TEST_F(ConfigurationTest, ConfigDirNameMovesConfigFolderAndAgentPathsButNotAgentHome)
{
    const AppConfiguration config = make({{QStringLiteral("OVConfigDirName"), QStringLiteral(".orvane-qa")}});
    const QString folder = home() + QStringLiteral("/.orvane-qa");
    EXPECT_EQ(config.configDirectory(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());

    const EnvironmentVariables env = config.agentEnvironment(std::nullopt);
    EXPECT_EQ(valueOf(env, QStringLiteral("ORVANE_AGENT_TOKEN_FILE")), folder + QStringLiteral("/token.json"));
    EXPECT_EQ(valueOf(env, QStringLiteral("ORVANE_AGENT_STATE_FILE")), folder + QStringLiteral("/daemon_state.json"));
    EXPECT_EQ(valueOf(env, QStringLiteral("ORVANE_AGENT_OFFLINE_QUEUE_FILE")),
              folder + QStringLiteral("/offline_queue.json"));
    EXPECT_EQ(valueOf(env, QStringLiteral("ORVANE_AGENT_HEARTBEAT_FILE")),
              folder + QStringLiteral("/agent_heartbeat.json"));

    EXPECT_EQ(config.agentHomeDirectory(), home() + QStringLiteral("/.orvane"));
    // Checked after the getter has run, which shows that asking for the agent home, unlike asking
    // for the config folder, leaves the disk untouched.
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/.orvane"))) << "the agent home is not created";
}

// HOME decides where the agent home lies, and the home passed to the constructor is the fallback.
// The plist renames the config folder throughout to show that this name plays no part.
TEST_F(ConfigurationTest, AgentHomeFollowsTheHomeVariable)
{
    const QVariantMap info{{QStringLiteral("OVConfigDirName"), QStringLiteral(".orvane-qa")}};
    const QString other = QStringLiteral("/var/empty/other-home");

    // The folder need not exist, since just the path is computed: /var/empty/other-home becomes
    // /var/empty/other-home/.orvane.
    EXPECT_EQ(AppConfiguration(info, environment({{"HOME", other}}), home()).agentHomeDirectory(),
              other + QStringLiteral("/.orvane"));
    // Without HOME (or with an empty one) the user's home folder is used.
    EXPECT_EQ(AppConfiguration(info, {}, home()).agentHomeDirectory(), home() + QStringLiteral("/.orvane"));
    EXPECT_EQ(AppConfiguration(info, environment({{"HOME", QString()}}), home()).agentHomeDirectory(),
              home() + QStringLiteral("/.orvane"));
}

// The same folder name as in the tests above, but with the sidecar flag set: the agent home now
// moves from .orvane to .orvane-qa and shares the config folder.
TEST_F(ConfigurationTest, QASidecarAgentHomeIsTheConfigFolder)
{
    const AppConfiguration config = make({{QStringLiteral("OVConfigDirName"), QStringLiteral(".orvane-qa")},
                                          {QStringLiteral("OVQASidecar"), QStringLiteral("1")}});
    EXPECT_EQ(config.agentHomeDirectory(), home() + QStringLiteral("/.orvane-qa"));
    EXPECT_EQ(config.agentHomeDirectory(), config.configDirectory());
}

TEST_F(ConfigurationTest, AgentEnvironmentHasItsVariablesInOrder)
{
    const AppConfiguration config = make({{QStringLiteral("OVAPIBaseURL"), QStringLiteral("https://api.test")},
                                          {QStringLiteral("OVSupabaseURL"), QStringLiteral("https://auth.test")},
                                          {QStringLiteral("OVSupabaseAnonKey"), QStringLiteral("h.p.s")},
                                          {QStringLiteral("OVKeychainService"), QStringLiteral("com.test.agent")}});
    const QString folder = home() + QStringLiteral("/.orvane");
    // The whole list is compared, so an added, dropped or reordered variable fails the test, not
    // just a wrong value.
    const EnvironmentVariables expected{
        {QStringLiteral("ORVANE_AGENT_CLOUD_SERVER_URL"), QStringLiteral("https://api.test")},
        {QStringLiteral("ORVANE_AGENT_SUPABASE_URL"), QStringLiteral("https://auth.test")},
        {QStringLiteral("ORVANE_AGENT_SUPABASE_ANON_KEY"), QStringLiteral("h.p.s")},
        {QStringLiteral("ORVANE_AGENT_TOKEN_FILE"), folder + QStringLiteral("/token.json")},
        {QStringLiteral("ORVANE_AGENT_STATE_FILE"), folder + QStringLiteral("/daemon_state.json")},
        {QStringLiteral("ORVANE_AGENT_OFFLINE_QUEUE_FILE"), folder + QStringLiteral("/offline_queue.json")},
        {QStringLiteral("ORVANE_AGENT_HEARTBEAT_FILE"), folder + QStringLiteral("/agent_heartbeat.json")},
        {QStringLiteral("ORVANE_AGENT_KEYRING_SERVICE"), QStringLiteral("com.test.agent")},
    };
    EXPECT_EQ(config.agentEnvironment(std::nullopt), expected);

    for (OrvaneProduct product : {OrvaneProduct::all, OrvaneProduct::graph, OrvaneProduct::commerce}) {
        EnvironmentVariables withProduct = expected;
        // A given product goes at the end, after the eight fixed variables, and leaves those
        // unchanged.
        withProduct.append({QStringLiteral("ORVANE_PRODUCT"), rawValue(product)});
        EXPECT_EQ(config.agentEnvironment(product), withProduct);
    }
    // Without a product the variable is left out altogether instead of being passed empty.
    EXPECT_FALSE(names(config.agentEnvironment(std::nullopt)).contains(QStringLiteral("ORVANE_PRODUCT")));
}

// The agent gets the address after the local override, not the plist's own, so app and agent talk
// to the same server.
TEST_F(ConfigurationTest, AgentEnvironmentCarriesTheLocalServer)
{
    const AppConfiguration config = make({{QStringLiteral("OVAPIBaseURL"), QStringLiteral("https://api.test")}},
                                         environment({{"ORVANE_LOCAL", QStringLiteral("1")}}));
    EXPECT_EQ(valueOf(config.agentEnvironment(std::nullopt), QStringLiteral("ORVANE_AGENT_CLOUD_SERVER_URL")),
              QStringLiteral("http://127.0.0.1:8420"));
}

// Covers the three outcomes of an overlay: PATH is not named and stays, ORVANE_PRODUCT changes
// from graph to commerce, and the keyring service is added.
TEST(ConfigurationEnvironment, OverlayReplacesVariablesOfTheSameName)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/bin"));
    env.insert(QStringLiteral("ORVANE_PRODUCT"), QStringLiteral("graph"));
    overlayEnvironment(env, {{QStringLiteral("ORVANE_PRODUCT"), QStringLiteral("commerce")},
                             {QStringLiteral("ORVANE_AGENT_KEYRING_SERVICE"), QStringLiteral("svc")}});
    EXPECT_EQ(env.value(QStringLiteral("PATH")), QStringLiteral("/bin"));
    EXPECT_EQ(env.value(QStringLiteral("ORVANE_PRODUCT")), QStringLiteral("commerce"));
    EXPECT_EQ(env.value(QStringLiteral("ORVANE_AGENT_KEYRING_SERVICE")), QStringLiteral("svc"));
}

TEST(SharedConfiguration, FoldersFollowTheCurrentHome)
{
    // Must come before the calls below, which work out their folders from the home in force at
    // that moment.
    TempHome home;
    // The folder name is asked for instead of written out, so the test holds whatever name the
    // shared configuration carries.
    const QString folder = home.path() + QLatin1Char('/') + configDirName();
    EXPECT_EQ(configDirectory(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The expected folder depends on the shared configuration's own sidecar flag, so both settings
    // are covered.
    EXPECT_EQ(agentHomeDirectory(), isQASidecar() ? folder : home.path() + QStringLiteral("/.orvane"));
    EXPECT_EQ(valueOf(agentEnvironment(std::nullopt), QStringLiteral("ORVANE_AGENT_TOKEN_FILE")),
              folder + QStringLiteral("/token.json"));
}

} // namespace
