#pragma once

// Words a purchase binds, as a reader tells them apart. A title or options text "reads as held" when every character
// in it shows as what it is: no control character, no line or paragraph separator, no space but U+0020 (not the
// no-break space, not U+3000), no direction control, no invisible character (Default_Ignorable_Code_Point) except
// inside an emoji's own character, no private-use, unassigned or noncharacter code point, and no character that the
// composed form (NFC) replaces by another single one (KELVIN SIGN, ANGSTROM SIGN, OHM SIGN, GREEK QUESTION MARK):
// such a character looks like the letter it stands for but is other text. Pure; any thread.

#include <QString>

namespace orvane {

bool readsAsHeld(const QString& text);

// Two texts that read as held and are the same words: equal in their composed form once case (full mapping, root
// locale) and runs of U+0020 at either end or between words are set aside. Text that doesn't read as held is never
// the same as anything, itself included.
bool sameReadWords(const QString& a, const QString& b);

} // namespace orvane
