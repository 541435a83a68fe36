/*
 * Turns raw names and identifiers into the text to show and drops repeats. Cleaning comes first:
 * both list functions clean an entry, build its match key from the cleaned text, and keep the
 * entry only if that key is new to the call. The key serves for comparison alone, so the spelling
 * of the first entry is the one shown. The state that outlives a call is the pair of compiled
 * patterns, held in function-local statics.
 */
#include "graph/IdentifierDisplay.h"

#include "foundation/strict/TextOrder.h"
#include "foundation/text/UnicodeText.h"

#include <QSet>

namespace orvane::IdentifierDisplay {

namespace {

bool isPhonePunctuation(const QString& character)
{
    return character.size() == 1 && QStringView(u" +-().").contains(character.at(0));
}

constexpr qsizetype kFewestPhoneDigits = 7;

} // namespace

const IcuRegex& tagPattern()
{
    // The outer group repeats, so "Ann (sms_ab12) (filtered)" loses both tags in one match. At
    // least one character must follow "sms": "(sms)" stays.
    static const IcuRegex pattern = IcuRegex::compile(
                                        QStringLiteral(
                                            R"re((?:\s*(?:[\(\[]sms[a-z0-9_-]+[\)\]]|\(filtered\)))+\s*$)re"),
                                        IcuRegex::CaseInsensitive)
                                        .value();
    return pattern;
}

const IcuRegex& emailPattern()
{
    static const IcuRegex pattern = IcuRegex::compile(QStringLiteral(R"re(^[^\s@]+@[^\s@]+\.[^\s@]+$)re")).value();
    return pattern;
}

QString cleaned(const QString& text)
{
    const QString trimmedText = trimmed(text);
    const QString rest = tagPattern().replaceAll(trimmedText, QString());
    return rest.isEmpty() ? trimmedText : rest;
}

QString matchKey(const QString& cleanedText)
{
    QStringList digits;
    bool onlyPhoneCharacters = true;
    for (const QString& character : graphemes(cleanedText)) {
        if (isNumberCharacter(character))
            digits.append(character);
        else if (!isPhonePunctuation(character))
            onlyPhoneCharacters = false;
    }
    // Both tests must pass: "12345" has too few digits and "room 5550100" has letters, so each is
    // compared as text. "+1 (555) 010-0199" has 11 digits with a leading 1 and ends as
    // "tel:5550100199", the same key as "555-010-0199".
    if (digits.size() < kFewestPhoneDigits || !onlyPhoneCharacters)
        return strict::textKey(lowercased(cleanedText));
    // A North American number written with its country code is the same number without it.
    if (digits.size() == 11 && digits.first() == u"1")
        digits.removeFirst();
    return strict::textKey(QStringLiteral("tel:") + digits.join(QString()));
}

std::optional<QString> displayName(const QString& name, const std::optional<QString>& fallback)
{
    // A name made only of tags cleans to itself, not to nothing, so it is shown and the fallback
    // isn't used.
    if (QString shown = cleaned(name); !shown.isEmpty())
        return shown;
    if (QString shown = cleaned(fallback.value_or(QString())); !shown.isEmpty())
        return shown;
    return std::nullopt;
}

QStringList deduplicated(const QList<PersonIdentifierInfo>& identifiers)
{
    QStringList out;
    QSet<QString> seen;
    for (const PersonIdentifierInfo& entry : identifiers) {
        QString shown = cleaned(entry.identifier);
        // The key has to be taken before `shown` is moved into the list.
        const QString key = matchKey(shown);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(std::move(shown));
    }
    return out;
}

QList<PersonIdentifierInfo> deduplicatedByPlatform(const QList<PersonIdentifierInfo>& identifiers)
{
    QList<PersonIdentifierInfo> out;
    QSet<QString> seen;
    for (const PersonIdentifierInfo& entry : identifiers) {
        // A copy, so the entry's other fields pass through unchanged. The null character in the
        // key keeps platform "ab" with key "c" apart from "a" with "bc".
        PersonIdentifierInfo shown = entry;
        shown.identifier = cleaned(entry.identifier);
        // The same handle on two platforms is kept once per platform; the platform is a fixed word,
        // compared as stored.
        const QString key = entry.platform + QChar(u'\0') + matchKey(shown.identifier);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(std::move(shown));
    }
    return out;
}

} // namespace orvane::IdentifierDisplay
