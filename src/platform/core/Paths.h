#pragma once

#include <QString>
#include <QStringList>

namespace orvane::Paths {

// Where the macOS `~/Library/...` folders live on this system. Every function reads the
// environment at the time of the call, so a test that moves HOME sees its own folders.

// The user's home folder: the HOME variable (QDir::homePath()).
QString homeDirectory();

// `path` written from the home folder as people read it ("~/.config/Orvane"); other paths as they are.
QString homeRelative(const QString& path);

// Why a write into `folder` failed with the errno `code`, as the end of a sentence a user reads: "the disk that holds
// ~/.config/Orvane is full."
QString whyNotWritten(int code, const QString& folder);
// The same for a write of the file `file`, except that a folder standing where the file belongs is named itself:
// "~/.config/Orvane/purchases.json is a folder, not a file."
QString whyFileNotWritten(int code, const QString& file);

// ~/Library/Logs/Orvane → $XDG_STATE_HOME/Orvane/logs (default ~/.local/state/Orvane/logs).
QString logsDirectory();

// ~/Library/Application Support/Orvane → $XDG_DATA_HOME/Orvane (default ~/.local/share/Orvane).
QString applicationSupportDirectory();

// Chrome's NativeMessagingHosts folder: Google Chrome's first, then Chromium's, under
// $XDG_CONFIG_HOME (default ~/.config).
QStringList chromeNativeMessagingHostsDirectories();

// ~/Library/LaunchAgents → $XDG_CONFIG_HOME/systemd/user (systemd's user unit folder).
QString launchAgentsDirectory();

} // namespace orvane::Paths
