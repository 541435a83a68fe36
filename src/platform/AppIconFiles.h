#pragma once

#include <QString>

#include <array>
#include <optional>

namespace orvane {

// The desktop entry's id (also the Wayland app id) and the application icon's PNGs, which the build
// draws into the resource bundle's "AppIcon" folder as "com.orvane.app-<size>.png".
inline constexpr const char* kDesktopEntryId = "com.orvane.app";
inline constexpr const char* kAppIconFolder = "AppIcon";
inline constexpr std::array<int, 9> kAppIconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// The PNG of one size in `folder`, when it is there.
std::optional<QString> appIconFile(const QString& folder, int size);
// The same in the running bundle's resource bundle.
std::optional<QString> bundledAppIconFile(int size);

} // namespace orvane
