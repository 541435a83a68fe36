#pragma once

#include <QString>

#include <optional>

namespace orvane {

// What a text the user typed must be before it is sent or saved: at most so many characters, no control characters,
// and, for texts that others read as written (names, addresses), no direction controls or invisible characters that
// would make it read differently from what it holds. Nothing is ever cut to fit: the owner refuses the text and
// shows the sentence, and the user decides what to keep.
struct EntryRule {
    // The entry as a sentence names it at its start: "Your message", "Street address".
    QString name;
    // The most characters (as people see them, grapheme clusters) the text may hold, counted as typed.
    qsizetype maxCharacters = 0;
    // Line breaks and tabs may stand in it.
    bool multiline = false;
    // Read by others as written: direction controls and invisible characters are refused.
    bool shownToOthers = false;
    // Nothing but blanks is a fault; an optional entry may stay empty.
    bool required = true;
};

enum class EntryFault {
    blank,              // empty, or blanks and line breaks only
    tooLong,            // more characters than the rule allows
    lineBreak,          // a line break in a one-line entry
    controlCharacter,   // a control character, a lone surrogate or a noncharacter
    directionControl,   // a bidirectional formatting character (U+202E and its kind)
    invisibleCharacter, // a character that shows nothing and stands alone (U+200B and its kind)
};

// The first rule `text` breaks, in this order: characters that may not stand in it, length, blank.
std::optional<EntryFault> entryFault(const QString& text, const EntryRule& rule);

// The sentence of the first fault of `text`, naming the entry, what is wrong and the fix; none when it keeps every
// rule.
std::optional<QString> entryProblem(const QString& text, const EntryRule& rule);

// The sentence to show while the user is still typing: every fault but a blank entry, which is said only once the
// user tries to send or save it.
std::optional<QString> entryProblemWhileTyping(const QString& text, const EntryRule& rule);

} // namespace orvane
