#pragma once

#include <QString>

#include <optional>

namespace orvane {

// A one-time code the user types or pastes (from an e-mail, a text message): ASCII digits only, so many of them.
struct OneTimeCodeRule {
    qsizetype fewestDigits = 6;
    qsizetype mostDigits = 6;
};

// The code as sent: what was typed without the blanks and line breaks around it, which a paste often brings along.
QString typedCode(const QString& typed);

// Why the code typed (blanks around it aside) cannot be sent, naming what is wrong: a character that is not a digit 0
// to 9, more digits than the rule allows, or, once the user has tried to send it (`asked`), too few. None when it can.
std::optional<QString> codeProblem(const QString& typed, const OneTimeCodeRule& rule, bool asked);

} // namespace orvane
