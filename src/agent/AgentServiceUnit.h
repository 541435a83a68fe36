#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// The developer-mode agent as a systemd user unit: a copy systemd runs would run beside the one
// the application manages itself.
namespace AgentServiceUnit {

// What one `systemctl --user` run gave: its exit status and standard output, or why it could not run.
struct CommandResult {
    int status = -1;
    QByteArray output;
    std::optional<QString> launchError;
};

inline constexpr const char* kSystemctl = "/usr/bin/systemctl";

// Runs `systemctl --user` with `arguments` through the child-process seam (no shell) and waits for
// it. Blocks the calling thread.
CommandResult runSystemctl(const QStringList& arguments);

// Whether a systemd user manager listens in `runtimeDirectory` (its "systemd/private" socket, which
// `systemctl --user` connects to first). Without one no unit can be loaded, and systemctl would
// only fail after trying to activate systemd on the session bus.
bool userManagerReachable(const QString& runtimeDirectory);
// The same for this user: $XDG_RUNTIME_DIR, else /run/user/<uid>.
bool userManagerReachable();

// The arguments that list `unit` when systemd has it loaded.
QStringList listArguments(const QString& unit);

// Whether a `systemctl --user list-units --plain --no-legend` listing shows `unit` loaded: a line
// whose first field is the unit and whose second (the load state) is "loaded". Fields are split at
// spaces and tabs; the unit's name inside the description column does not count.
bool listingShowsLoaded(const QString& listing, const QString& unit);

} // namespace AgentServiceUnit
} // namespace orvane
