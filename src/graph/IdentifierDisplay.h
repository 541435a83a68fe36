#pragma once

#include "foundation/text/IcuRegex.h"
#include "graph/PersonInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// Names and handles of people as they are shown: message-source tags such as "(sms_ab12)",
// "[SMS-X]" or "(filtered)" cut off the end of names, and one phone number written several ways
// shown once. Pure functions; the two patterns are compiled on first use and shared by all threads.
namespace IdentifierDisplay {

// A run of source tags, with the white space around them, at the very end of a text (case-insensitive).
const IcuRegex& tagPattern();
// A whole text shaped like an e-mail address: a first match anywhere in the (trimmed) text means it is.
const IcuRegex& emailPattern();

// The text trimmed and its trailing tags removed; the trimmed text itself when only tags were left.
QString cleaned(const QString& text);
// What makes two cleaned identifiers the same: "tel:" and the digits for a phone-shaped text (a
// leading 1 dropped from 11 digits), otherwise the text lower-cased.
QString matchKey(const QString& cleanedText);

// The cleaned name, else the cleaned fallback; absent when both clean to nothing.
std::optional<QString> displayName(const QString& name, const std::optional<QString>& fallback);
// The cleaned identifiers, the first of each match key, in input order; platforms play no part.
QStringList deduplicated(const QList<PersonIdentifierInfo>& identifiers);
// The entries with cleaned identifiers, the first of each match key on each platform, in input order.
QList<PersonIdentifierInfo> deduplicatedByPlatform(const QList<PersonIdentifierInfo>& identifiers);

} // namespace IdentifierDisplay

} // namespace orvane
