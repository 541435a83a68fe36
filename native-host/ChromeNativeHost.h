#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvane {

// The host's registration with the browser: its name, executable, allowed extension and manifest.
namespace ChromeNativeHost {

inline constexpr const char* name = "com.orvane.nm_host";
inline constexpr const char* executableName = "orvane-nm-host";
inline constexpr const char* description = "Orvane shopping agent";

// "chrome-extension://<id>/" for the extension id the build names.
const QStringList& allowedOrigins();

// The manifest file in Chrome's default folder of `home` (~/.config/google-chrome/NativeMessagingHosts);
// touches nothing.
QString manifestURL(const QString& home);
// The manifest file in every browser folder the set-up installs into (Chrome, then Chromium),
// following XDG_CONFIG_HOME as the browsers do.
QStringList manifestURLs();

// Pretty-printed, sorted keys, slashes unescaped.
QByteArray manifest(const QString& hostPath);

} // namespace ChromeNativeHost

} // namespace orvane
