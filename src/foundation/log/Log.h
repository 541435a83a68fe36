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

// The text written in place of a secret or a body.
inline constexpr const char* kRedacted = "<redacted>";

} // namespace orvane
