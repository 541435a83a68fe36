#pragma once

#include "commerce/CommerceBelief.h"
#include "commerce/CommerceFact.h"

#include <QString>

#include <optional>

// The service writes facts and beliefs about the user in the third person ("the account owner's
// wife", "Owner prefers window seats") and structured facts as a kind, a subject and a value. These
// functions turn both into the short texts the facts and beliefs pages show, in the owner's own
// first name, and never show a sealed text. All are pure and may run on any thread.
namespace orvane::OwnerVoice {

// The voiced text; none when the text is absent, empty or sealed.
std::optional<QString> rewrite(const std::optional<QString>& text, const QString& ownerName);
// The text of a fact's row: its readable paraphrase voiced, else its phrase, else its key.
QString factText(const CommerceFact& fact, const QString& ownerName);
// A belief's main line: its readable statement voiced, else its phrase, else its display text.
QString statement(const CommerceBelief& belief, const QString& ownerName);
// A belief's voiced inference; none when it is absent, empty or sealed.
std::optional<QString> inference(const CommerceBelief& belief, const QString& ownerName);

// The user's first name, worked out once per process from the operating system's user record.
const QString& ownerName();

// Every mention of the (account) owner in `text` replaced by `ownerName`, taken literally.
QString voiced(const QString& text, const QString& ownerName);
// A raw subject or value, trimmed; none when absent, empty, sealed (before trimming) or blank.
std::optional<QString> cleaned(const std::optional<QString>& text);
// A relation word lower-cased, and a synonym ("mum", "gf", "fiancée") as its group's word.
QString canonicalRelation(const QString& word);
// The first character upper-cased, unless the first word has a capital after its first character.
QString capitalizingFirst(const QString& text);
// The shown form of a cleaned value under an optional cleaned subject; none when it only repeats
// the subject's relation.
std::optional<QString> valueText(const QString& value, const std::optional<QString>& subject, const QString& ownerName);
// A kind, subject, value and polarity as one phrase ("Wife — Jane", "Not vegetarian",
// "Lives with Jane"); none when neither subject nor value is readable.
std::optional<QString> phrase(const std::optional<QString>& kind, const std::optional<QString>& subject,
                              const std::optional<QString>& value, bool negative, const QString& ownerName);
// The first word of the full name that is neither an honorific nor an initial, else the login name;
// capitalised either way.
QString firstName(const QString& fullName, const QString& userName);

} // namespace orvane::OwnerVoice
