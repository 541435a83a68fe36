#pragma once

#include "platform/InstalledCopy.h"

#include <QDBusArgument>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

// This desktop's ways to reach the app's buy command from anywhere: a KRunner runner on KDE Plasma (the app serves
// it on the session bus, a file tells KRunner where), a custom keyboard shortcut on GNOME (written to GNOME's own
// settings), and on any other desktop a key the user binds to the command by hand.
namespace DesktopBuyShortcut {

enum class Desktop { plasma, gnome, other };

// The desktop of an XDG_CURRENT_DESKTOP value (a colon-separated list, "KDE", "GNOME", "ubuntu:GNOME", …).
Desktop detect(const QByteArray& currentDesktops);
// This session's desktop.
Desktop current();

// What the shortcut runs, and what KRunner's entry opens with the typed text.
inline constexpr const char* kCommand = "xdg-open nembry://buy";
inline constexpr const char* kBuyURLPrefix = "nembry://buy?q=";
// The entry's name in KRunner and in GNOME's shortcut list.
inline constexpr const char* kName = "Buy with Nembry";

// --- KRunner ---
// The app claims its own identifier on the session bus.
inline constexpr const char* kRunnerService = kAppBundleIdentifier;
inline constexpr const char* kRunnerPath = "/buy";
inline constexpr const char* kRunnerInterface = "org.kde.krunner1";
inline constexpr const char* kRunnerFileName = "com.orvane.app.buy.desktop";

// The file that makes KRunner ask the app: under the user's data folder, krunner/dbusplugins.
QString runnerFilePath();
QByteArray runnerFile();
// Writes it (atomically, replacing an older one); the error says what failed.
std::expected<void, QString> writeRunnerFile(const QString& path = runnerFilePath());

// The session bus's own file for starting the app on KRunner's first question: under the user's data folder,
// dbus-1/services, named after the bus name.
QString activationFilePath();
// Its text: the bus name and the command that starts `executable` with LaunchEvent::kRunnerStartArgument, quoted as
// the bus reads it. None for a path the bus could not start (one with a line break).
std::optional<QByteArray> activationFile(const QString& executable);
std::expected<void, QString> writeActivationFile(const QString& executable, const QString& path = activationFilePath());

// --- GNOME ---
inline constexpr const char* kMediaKeysSchema = "org.gnome.settings-daemon.plugins.media-keys";
inline constexpr const char* kCustomKeybindingsKey = "custom-keybindings";
inline constexpr const char* kCustomKeybindingSchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
inline constexpr const char* kBindingPath =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/nembry-buy/";
// Super+Shift+B, which GNOME leaves free.
inline constexpr const char* kBinding = "<Super><Shift>b";

struct GnomeBinding {
    QString name;
    QString command;
    QString binding;
    bool listed = false; // among the custom shortcuts GNOME reads
    bool operator==(const GnomeBinding&) const = default;
};

// Adds the shortcut to GNOME's custom shortcuts, keeping the user's own; adding it again changes nothing. Fails
// when GNOME's keyboard settings are not installed.
std::expected<void, QString> addGnomeBinding();
// The shortcut as GNOME's settings hold it; none when its settings are not installed.
std::optional<GnomeBinding> gnomeBinding();

} // namespace DesktopBuyShortcut

// One result or action of KRunner's D-Bus runner interface.
struct KRunnerAction {
    QString id;
    QString text;
    QString iconName;
};
struct KRunnerMatch {
    QString id;
    QString text;
    QString iconName;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};

// The app's KRunner runner (org.kde.krunner1): "buy <text>" offers "Buy with Nembry", which opens the buy command
// with the text. Lives on the GUI thread; KRunner calls it there through the bus.
class KRunnerBuyRunner : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    // KRunner's match types: an exact match ranks first.
    static constexpr int kExactMatch = 100;

    explicit KRunnerBuyRunner(std::function<void(const QUrl&)> open, QObject* parent = nullptr);

    // Puts the runner on the session bus under kRunnerService and kRunnerPath; false when the bus refused.
    bool serve();

    static void registerTypes();

public slots:
    QList<KRunnerAction> Actions();
    QList<KRunnerMatch> Match(const QString& query);
    void Run(const QString& matchId, const QString& actionId);
    void Teardown();

private:
    std::function<void(const QUrl&)> m_open;
};

QDBusArgument& operator<<(QDBusArgument& argument, const KRunnerAction& action);
const QDBusArgument& operator>>(const QDBusArgument& argument, KRunnerAction& action);
QDBusArgument& operator<<(QDBusArgument& argument, const KRunnerMatch& match);
const QDBusArgument& operator>>(const QDBusArgument& argument, KRunnerMatch& match);

} // namespace orvane

Q_DECLARE_METATYPE(orvane::KRunnerAction)
Q_DECLARE_METATYPE(orvane::KRunnerMatch)
