#pragma once

#include <QString>

#include <optional>

namespace orvane {

// The name the account's avatar shows its initials of, wherever the app shows the account: the part of the signed-in
// address before its first at sign (empty pieces skipped) with its dots as blanks, else `fallbackName` (the user's own
// name on this computer). One rule, so the main window and Settings show the same initial.
QString accountAvatarName(const std::optional<QString>& email, const QString& fallbackName);
// What the avatar shows: that name while signed in; none when signed out, so no initial (the login's, say) stands for
// an account that is not there.
std::optional<QString> accountAvatarShown(bool signedIn, const std::optional<QString>& email,
                                          const QString& fallbackName);

} // namespace orvane
