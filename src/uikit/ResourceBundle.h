#pragma once

#include <QString>

#include <optional>

namespace orvane {

// A folder of the resource bundle Orvane_Orvane.bundle ("Fonts", "Icons"): the bundle inside the main
// bundle's resources; for a bare executable outside an .app, the bundle beside it. Absent when missing.
std::optional<QString> resourceBundleFolder(const QString& folder, const QString& resourcesPath,
                                            const QString& bundlePath, const QString& executableDir);
// The same for the running program.
std::optional<QString> resourceBundleFolder(const QString& folder);

} // namespace orvane
