#pragma once

// The words this desktop has for things another desktop names its own way. Texts shown to people (views,
// alerts, notifications, tool tips) say the right-hand words; log lines may keep theirs. The test over the
// sources fails on a left-hand word in a shown text.

#include <array>

namespace orvane::LinuxWording {

struct Swap {
    const char* elsewhere;
    const char* here;
};

inline constexpr std::array kSwaps{
    Swap{"this Mac", "this computer"},
    Swap{"your Mac", "your computer"},
    Swap{"Finder", "Files"},
    Swap{"Keychain", "keyring"},
    Swap{"System Settings", "your desktop's settings"},
    Swap{"macOS", "the system"},
    // What Link lists for the app: this computer registers no such name, so texts say "this computer's Nembry
    // connection".
    Swap{"on Mac", "on this computer"},
};

// Another desktop's apps that have no namesake here: a shown text names this desktop's counterpart instead (KDE
// Connect for texts, the mail app for drafts, KRunner or a keyboard shortcut for the buy shortcut). Matched as whole
// words, case as written.
inline constexpr std::array kOtherDesktopApps{"Messages", "iMessage", "Spotlight", "Shortcuts"};

// Whole texts that several views show.
inline constexpr const char* kShowInFiles = "Show in Files";
inline constexpr const char* kUnlockKeyring = "Unlock your keyring";
inline constexpr const char* kNotAvailableHere = "Not available on this computer";

} // namespace orvane::LinuxWording
