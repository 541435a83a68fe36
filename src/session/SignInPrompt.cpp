/*
 * Turns the reason a session ended into the three texts shown to a signed-out user, and tells the
 * plain sign-out apart from the ends that carry news.
 */
#include "session/SignInPrompt.h"

namespace orvane {

SignInPrompt SignInPrompt::of(SessionEnd end)
{
    const QString signedOut = QStringLiteral("You\u2019re signed out");
    const QString startSyncing = QStringLiteral("Sign in to start syncing");
    // Without a default, a compiler can warn of an end that has no case; signedOut, and a value
    // outside the enumeration, reach the general wording after the switch.
    switch (end) {
    case SessionEnd::signedOut:
        break;
    case SessionEnd::refused:
        // The texts are matched by position: headline, explanation, short line; swapped strings
        // would still compile.
        return {QStringLiteral("Your session has ended"),
                QStringLiteral("Nembry\u2019s servers ended your session: sign in again to see your people and "
                               "purchases."),
                QStringLiteral("Session ended \u2014 sign in again")};
    case SessionEnd::unreadable:
        return {QStringLiteral("Couldn\u2019t read your saved sign-in"),
                QStringLiteral("The sign-in saved on this computer couldn\u2019t be read: sign in again."),
                QStringLiteral("Saved sign-in unreadable \u2014 sign in again")};
    case SessionEnd::signOutFinished:
        return {signedOut, QStringLiteral("Nembry finished the sign-out that was cut short."), startSyncing};
    case SessionEnd::signOutFinishedLinkInDoubt:
        return {signedOut,
                QStringLiteral("Nembry finished the sign-out that was cut short; if Link still lists \u201cNembry on "
                               "Mac\u201d as connected, remove it there."),
                startSyncing};
    }
    return {signedOut, QStringLiteral("Sign in to see your people and purchases."), startSyncing};
}

// True for an end added later too, though `of` gives it the general wording until it has a case
// there.
bool SignInPrompt::worthTelling(SessionEnd end)
{
    return end != SessionEnd::signedOut;
}

} // namespace orvane
