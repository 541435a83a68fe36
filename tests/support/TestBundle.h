#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace orvane {

// Lays out <root>/<name>/Contents/Info.plist with `info` (strings and integers; none writes no
// Info.plist) and, when `executableText` is given, Contents/MacOS/<CFBundleExecutable> (mode 0755).
// Returns the bundle's path.
QString writeTestBundle(const QString& root, const QString& name, const std::optional<QVariantMap>& info,
                        const std::optional<QByteArray>& executableText = std::nullopt);

} // namespace orvane
