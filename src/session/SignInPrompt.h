#pragma once

#include "session/AuthSessionStore.h"

#include <QString>

namespace orvane {

// What a window says while nobody is signed in, by what ended the session. Every window takes its words from here
// and puts a working "Sign in" beside them.
struct SignInPrompt {
    QString headline;   // a card's title
    QString sentence;   // the one sentence under it, or on its own
    QString statusLine; // the menu bar panel's short status line

    static SignInPrompt of(SessionEnd end);
    // Whether the set-up says why it opened: a session that ended by itself or was cut short, never a plain
    // sign-out or a first start.
    static bool worthTelling(SessionEnd end);

    static constexpr const char* kSignIn = "Sign in";
};

} // namespace orvane
