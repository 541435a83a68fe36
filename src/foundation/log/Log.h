#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

namespace orvane {

// Unified-log categories are `com.orvane.<Category>`: declare with
//   Q_DECLARE_LOGGING_CATEGORY(lcApi)  /  Q_LOGGING_CATEGORY(lcApi, "com.orvane.API")
// System-log lines (NSLog) carry a bracketed prefix: systemLog("[Orvane] refreshed session").
void systemLog(const QString& line);

// Tests capture system-log lines; returns the previous sink. An empty sink restores stderr.
using SystemLogSink = std::function<void(const QString& line)>;
SystemLogSink setSystemLogSink(SystemLogSink sink);

// The app's own log (the program, not the tests): every line at info level and above goes to a file,
// the system-log lines among them; the terminal keeps only warnings and errors. Debug lines go nowhere.
enum class AppLogLevel { debug, info, warning, error };
AppLogLevel appLogLevel(QtMsgType type);
struct AppLogRoute {
    bool toFile = false;
    bool toTerminal = false;
    bool operator==(const AppLogRoute&) const = default;
};
AppLogRoute appLogRoute(AppLogLevel level);
// Sends the log to `filePath` (mode 0600 in a 0700 folder; a file over 8 MB is first moved to
// "<file>.1") and installs the message handler that routes it. False, and nothing changed, when the
// file can't be opened.
bool installAppLog(const QString& filePath);

// The text written in place of a secret or a body.
inline constexpr const char* kRedacted = "<redacted>";

} // namespace orvane
