/*
 * Makes the buy command reachable from the desktop. For KDE Plasma it writes a runner description
 * and a bus activation file, while KRunnerBuyRunner answers KRunner's calls on the session bus:
 * Match() puts the typed text into the match's id, and Run() turns that id into a URL for the
 * callback given to the constructor. For GNOME it stores a custom keybinding through GSettings and
 * adds its path to the list of custom shortcuts. Steps that fail come back as an error text.
 */
#include "platform/DesktopBuyShortcut.h"

#include "foundation/files/AtomicFile.h"
#include "foundation/log/Log.h"
#include "platform/LaunchEvent.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

// GIO names a struct member `signals`, which Qt defines as a keyword: undefined around the header only.
#undef signals
#include <gio/gio.h>
#define signals Q_SIGNALS

#include <memory>

namespace orvane {

namespace DesktopBuyShortcut {

namespace {

// Drops the reference that g_settings_new_full() hands to its caller. unique_ptr skips the call
// when it holds null.
struct SettingsUnref {
    void operator()(GSettings* settings) const { g_object_unref(settings); }
};
using Settings = std::unique_ptr<GSettings, SettingsUnref>;

// Settings of an installed schema; none when it is not installed (GIO would abort on an unknown one).
Settings settingsOf(const char* schemaID, const char* path = nullptr)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // TRUE makes the lookup search the parent sources too. The default source itself can be null
    // when no schemas are installed.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaID, TRUE) : nullptr;
    if (!schema)
        return nullptr;
    // A null backend selects the default one. The path is needed for a relocatable schema, as the
    // custom keybinding is, and stays null for a schema with a fixed path.
    GSettings* settings = g_settings_new_full(schema, nullptr, path);
    g_settings_schema_unref(schema);
    return Settings(settings);
}

// GIO returns a newly allocated string, so it is copied into the QString first and then freed
// here.
QString stringOf(GSettings* settings, const char* key)
{
    gchar* value = g_settings_get_string(settings, key);
    QString out = QString::fromUtf8(value);
    g_free(value);
    return out;
}

// The array ends with a null pointer and belongs to the caller. g_strfreev() frees it together
// with its strings, after each has been copied.
QStringList listed(GSettings* keys)
{
    gchar** paths = g_settings_get_strv(keys, kCustomKeybindingsKey);
    QStringList out;
    for (gchar** path = paths; path && *path; ++path)
        out.append(QString::fromUtf8(*path));
    g_strfreev(paths);
    return out;
}

} // namespace

// The first recognized name in the list wins, in any letter case: "ubuntu:GNOME" passes over
// "ubuntu" and gives gnome. An empty value gives other.
Desktop detect(const QByteArray& currentDesktops)
{
    for (const QByteArray& name : currentDesktops.split(':')) {
        const QByteArray desktop = name.trimmed().toUpper();
        if (desktop == "KDE")
            return Desktop::plasma;
        if (desktop == "GNOME")
            return Desktop::gnome;
    }
    return Desktop::other;
}

Desktop current()
{
    return detect(qgetenv("XDG_CURRENT_DESKTOP"));
}

QString runnerFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/krunner/dbusplugins/") + QString::fromLatin1(kRunnerFileName);
}

QByteArray runnerFile()
{
    // The service and path written here must stay equal to those serve() registers, because
    // KRunner sends its calls to whatever this entry names.
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Service\n"
                             "X-KDE-ServiceTypes=Plasma/Runner\n"
                             "Name=Nembry\n"
                             "Comment=")
           + kName
           + QByteArrayLiteral("\n"
                               "Icon=system-search\n"
                               "X-KDE-PluginInfo-Name=com.orvane.app.buy\n"
                               "X-KDE-PluginInfo-Version=1\n"
                               "X-KDE-PluginInfo-EnabledByDefault=true\n"
                               "X-Plasma-API=DBus\n"
                               "X-Plasma-DBusRunner-Service=")
           + kRunnerService + QByteArrayLiteral("\nX-Plasma-DBusRunner-Path=") + kRunnerPath
           + QByteArrayLiteral("\n"
                               "X-Plasma-Request-Actions-Once=true\n"
                               "X-Plasma-Runner-Min-Letter-Count=3\n");
}

std::expected<void, QString> writeRunnerFile(const QString& path)
{
    // mkpath() creates missing parent folders and also succeeds when the folder is already there,
    // so repeated writes take the same route.
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return std::unexpected(QStringLiteral("could not make ") + folder);
    AtomicWriteOptions options;
    options.mode = 0644;
    const auto written = writeFileAtomically(path, runnerFile(), options);
    if (!written)
        return std::unexpected(written.error().description());
    return {};
}

QString activationFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/dbus-1/services/")
           + QString::fromLatin1(kRunnerService) + QStringLiteral(".service");
}

std::optional<QByteArray> activationFile(const QString& executable)
{
    // A line break would end the Exec line early, and the rest of the path would be read as a new
    // line of the file.
    if (executable.isEmpty() || executable.contains(u'\n') || executable.contains(u'\r'))
        return std::nullopt;
    // The bus reads the line as a desktop entry's value (where "\\" is one backslash and any other escape spoils the
    // file), then splits it as a shell would: the path goes in single quotes, a quote in it closes them, stands in
    // double quotes and opens them again.
    QByteArray quoted = "'";
    // For /opt/it's the loop and the closing quote give '/opt/it'"'"'s', which the shell-style
    // split joins back into one word. Working on UTF-8 bytes is enough, since neither special
    // character occurs inside a multi-byte sequence.
    for (const char c : executable.toUtf8()) {
        if (c == '\'')
            quoted += "'\"'\"'";
        else if (c == '\\')
            quoted += "\\\\";
        else
            quoted += c;
    }
    quoted += '\'';
    // The space and the start argument stand outside the quotes, so the program receives the
    // argument as a word of its own.
    return QByteArrayLiteral("[D-BUS Service]\nName=") + kRunnerService + QByteArrayLiteral("\nExec=") + quoted + ' '
           + LaunchEvent::kRunnerStartArgument + '\n';
}

std::expected<void, QString> writeActivationFile(const QString& executable, const QString& path)
{
    const std::optional<QByteArray> text = activationFile(executable);
    if (!text)
        return std::unexpected(QStringLiteral("the app's path cannot be started by the bus"));
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return std::unexpected(QStringLiteral("could not make ") + folder);
    AtomicWriteOptions options;
    options.mode = 0644;
    const auto written = writeFileAtomically(path, *text, options);
    if (!written)
        return std::unexpected(written.error().description());
    return {};
}

std::expected<void, QString> addGnomeBinding()
{
    const Settings keys = settingsOf(kMediaKeysSchema);
    const Settings binding = settingsOf(kCustomKeybindingSchema, kBindingPath);
    if (!keys || !binding)
        return std::unexpected(QStringLiteral("GNOME's keyboard settings are not installed"));
    // The entry's values are set before its path is added to the list, so by the time the path is
    // listed the entry is filled in.
    g_settings_set_string(binding.get(), "name", kName);
    g_settings_set_string(binding.get(), "command", kCommand);
    g_settings_set_string(binding.get(), "binding", kBinding);
    QStringList paths = listed(keys.get());
    // The list is written back whole, so it starts from the paths already there. When ours is
    // among them this step is skipped and no duplicate arises.
    if (!paths.contains(QLatin1String(kBindingPath))) {
        paths.append(QString::fromLatin1(kBindingPath));
        // strv only points into these byte arrays, so they must outlive the write. GIO finds the
        // end of the array by its closing null.
        std::vector<QByteArray> bytes;
        for (const QString& path : std::as_const(paths))
            bytes.push_back(path.toUtf8());
        std::vector<const gchar*> strv;
        for (const QByteArray& path : bytes)
            strv.push_back(path.constData());
        strv.push_back(nullptr);
        if (!g_settings_set_strv(keys.get(), kCustomKeybindingsKey, strv.data()))
            return std::unexpected(QStringLiteral("GNOME's custom shortcuts could not be changed"));
    }
    // Writes can still be queued in the settings backend. This blocks until they have been handed
    // over, so they are not lost if the process ends soon afterwards.
    g_settings_sync();
    return {};
}

std::optional<GnomeBinding> gnomeBinding()
{
    const Settings keys = settingsOf(kMediaKeysSchema);
    const Settings binding = settingsOf(kCustomKeybindingSchema, kBindingPath);
    if (!keys || !binding)
        return std::nullopt;
    // The texts and the list are read separately: an entry whose path is not listed still returns
    // its texts, with `listed` false.
    return GnomeBinding{stringOf(binding.get(), "name"), stringOf(binding.get(), "command"),
                        stringOf(binding.get(), "binding"), listed(keys.get()).contains(QLatin1String(kBindingPath))};
}

} // namespace DesktopBuyShortcut

// The order of the fields is the wire format, three strings "(sss)", so it must stay the same here
// and in the reading operator.
QDBusArgument& operator<<(QDBusArgument& argument, const KRunnerAction& action)
{
    argument.beginStructure();
    argument << action.id << action.text << action.iconName;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, KRunnerAction& action)
{
    argument.beginStructure();
    argument >> action.id >> action.text >> action.iconName;
    argument.endStructure();
    return argument;
}

// The order and types give the D-Bus signature "(sssida{sv})". Reordering fields or changing a
// type changes what KRunner receives.
QDBusArgument& operator<<(QDBusArgument& argument, const KRunnerMatch& match)
{
    argument.beginStructure();
    argument << match.id << match.text << match.iconName << match.type << match.relevance << match.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, KRunnerMatch& match)
{
    argument.beginStructure();
    argument >> match.id >> match.text >> match.iconName >> match.type >> match.relevance >> match.properties;
    argument.endStructure();
    return argument;
}

KRunnerBuyRunner::KRunnerBuyRunner(std::function<void(const QUrl&)> open, QObject* parent)
    : QObject(parent)
    , m_open(std::move(open))
{
    registerTypes();
}

void KRunnerBuyRunner::registerTypes()
{
    // The static initializer runs the registration once per process. The list types are registered
    // as well as the structs because the slots return lists, which Qt D-Bus cannot marshal without
    // it.
    static const bool registered = [] {
        qDBusRegisterMetaType<KRunnerAction>();
        qDBusRegisterMetaType<QList<KRunnerAction>>();
        qDBusRegisterMetaType<KRunnerMatch>();
        qDBusRegisterMetaType<QList<KRunnerMatch>>();
        return true;
    }();
    (void)registered;
}

bool KRunnerBuyRunner::serve()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object goes onto the bus before the name is claimed, so a caller that sees the name also
    // finds the object. Exporting all slots makes their C++ names the D-Bus method names, so
    // renaming one changes the interface.
    if (!bus.registerObject(QLatin1String(DesktopBuyShortcut::kRunnerPath), this, QDBusConnection::ExportAllSlots)) {
        systemLog(QStringLiteral("[Orvane] KRunner runner: the path is taken"));
        return false;
    }
    if (!bus.registerService(QLatin1String(DesktopBuyShortcut::kRunnerService))) {
        systemLog(QStringLiteral("[Orvane] KRunner runner: the bus name is taken"));
        // Undoes the first step, so a failed serve() leaves no object behind and can be tried
        // again.
        bus.unregisterObject(QLatin1String(DesktopBuyShortcut::kRunnerPath));
        return false;
    }
    return true;
}

// No actions are offered, which is why each match carries an empty "actions" list and Run()
// ignores its second argument.
QList<KRunnerAction> KRunnerBuyRunner::Actions()
{
    return {};
}

QList<KRunnerMatch> KRunnerBuyRunner::Match(const QString& query)
{
    // "buy" must be followed by whitespace or the end: "buy red shoes" captures "red shoes", "
    // BUY" matches with an empty capture, and "buyer" does not match. The dot option lets the text
    // contain line breaks.
    static const QRegularExpression buy(QStringLiteral("^\\s*buy(?:\\s+(.*))?$"),
                                        QRegularExpression::CaseInsensitiveOption
                                            | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch found = buy.match(query);
    if (!found.hasMatch())
        return {};
    // The match's id is the text to buy, so running it needs nothing kept here.
    const QString text = found.captured(1).trimmed();
    KRunnerMatch match;
    match.id = text;
    match.text = QString::fromLatin1(DesktopBuyShortcut::kName);
    match.iconName = QStringLiteral("system-search");
    match.type = kExactMatch;
    match.relevance = 1.0;
    if (!text.isEmpty())
        match.properties.insert(QStringLiteral("subtext"), text);
    match.properties.insert(QStringLiteral("actions"), QStringList{});
    return {match};
}

void KRunnerBuyRunner::Run(const QString& matchId, const QString&)
{
    const QString text = matchId.trimmed();
    // Percent-encoding keeps characters such as "&" and "#" inside the q parameter: "red & blue"
    // becomes "red%20%26%20blue".
    QUrl url(QString::fromLatin1(DesktopBuyShortcut::kBuyURLPrefix)
                 + QString::fromLatin1(QUrl::toPercentEncoding(text)),
             QUrl::StrictMode);
    // The id is empty when only "buy" was typed, and the command is then opened without a q
    // parameter.
    if (text.isEmpty())
        url = QUrl(QStringLiteral("nembry://buy"));
    // Calling an empty std::function would throw, so a runner built without a callback does
    // nothing here.
    if (m_open)
        m_open(url);
}

// Match() keeps nothing between queries, so there is nothing to release.
void KRunnerBuyRunner::Teardown()
{
}

} // namespace orvane
