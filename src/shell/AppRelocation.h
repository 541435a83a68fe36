#pragma once

#include "shell/LaunchReason.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace orvane {

class AppDelegate;
class Defaults;
class LoginItemService;

inline constexpr const char* kRelocationReregistersLoginItemKey = "relocationReregistersLoginItem";

// A bundle that still carries the legacy name "Orvane.app" renames itself to "Nembry.app" in the same
// folder at launch, when that name is free, and starts again from there.
namespace AppRelocation {

enum class Reason { notLegacyName, targetExists, parentNotWritable };
QString rawValue(Reason reason);
std::optional<Reason> reasonFromRawValue(const QString& raw);

struct Plan {
    enum class Kind { move, stay };

    Kind kind = Kind::stay;
    QString to;                            // move: the target bundle
    Reason reason = Reason::notLegacyName; // stay

    static Plan move(QString to) { return Plan{Kind::move, std::move(to), Reason::notLegacyName}; }
    static Plan stay(Reason reason) { return Plan{Kind::stay, QString(), reason}; }

    friend bool operator==(const Plan& a, const Plan& b)
    {
        if (a.kind != b.kind)
            return false;
        return a.kind == Kind::move ? a.to == b.to : a.reason == b.reason;
    }
};

// The file-system operations of a relocation. Tests replace the writability check: they run as root,
// for whom every folder is writable.
struct FileManager {
    // Something is at the path (its attributes can be read, a dangling link included).
    std::function<bool(const QString& path)> itemExists;
    std::function<bool(const QString& folder)> isWritable;
    std::function<std::expected<void, QString>(const QString& from, const QString& to)> moveItem;

    static const FileManager& live();
};

// Everything the launch step takes from the system.
struct Environment {
    std::function<bool()> isQASidecar;
    std::function<QString()> bundlePath;
    std::function<std::shared_ptr<Defaults>()> defaults;
    std::function<std::shared_ptr<LoginItemService>()> loginItems;
    FileManager fileManager;
    std::function<double()> now; // seconds since 1970
    std::function<pid_t()> currentPid;
    std::function<bool(const QString& bundlePath, pid_t waitingFor)> relaunch;
    // Asks this application to quit, from the event loop.
    std::function<void()> terminateApplication;

    static Environment live();
};

inline constexpr const char* kLegacyBundleName = "Orvane.app";
inline constexpr const char* kBundleName = "Nembry.app";

// True when this process is quitting to start again from the new name.
bool relocateIfNeeded(LaunchReason launchReason, AppDelegate& delegate, const Environment& env = Environment::live());

// Only reads the file system.
Plan plan(const QString& bundlePath, const FileManager& fileManager = FileManager::live());
// Logs either way.
bool move(const QString& from, const QString& to, const FileManager& fileManager = FileManager::live());
// Starts the waiter that opens `bundlePath` once `waitingFor` has gone; true when it started.
bool relaunch(const QString& bundlePath, pid_t waitingFor);
// Consumes the re-register mark and, when it was set, registers the login item again (once, whatever
// the outcome).
void reregisterLoginItemIfMarked(Defaults& defaults, LoginItemService& loginItems);
std::expected<void, QString> registerLoginItem(LoginItemService& loginItems);
// "1.2.3 (45)", "?" for a value that is missing or not text; "unreadable" without an Info.plist.
QString versionDescription(const QString& bundlePath);

} // namespace AppRelocation
} // namespace orvane
