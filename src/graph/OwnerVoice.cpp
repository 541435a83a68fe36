/*
 * Turns third-person facts and beliefs into short display texts that use the owner's first name.
 * factText() and statement() take a readable sentence first and only replace its owner mentions
 * with voiced(); without one, phrase() builds a text from subject, value and polarity. phrase()
 * cleans its inputs, words household facts separately, and lets valueText() drop what the value
 * repeats from the subject. Relations are compared through canonicalRelation(), so synonyms match,
 * but the shown text mostly keeps the word as written. The regex and synonym tables are built
 * once, on first use.
 */
#include "graph/OwnerVoice.h"

#include "foundation/strict/TextOrder.h"
#include "foundation/text/IcuRegex.h"
#include "foundation/text/SealedText.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/text/Words.h"
#include "platform/core/UserRecord.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>

namespace orvane::OwnerVoice {

namespace {

// Only case-insensitive: without the multi-line option "^" and "$" hold at the ends of the whole text.
IcuRegex compiled(const QString& pattern)
{
    return IcuRegex::compile(pattern, IcuRegex::CaseInsensitive).value();
}

// "the owner" or "the account owner" anywhere, then "owner" or "account owner" opening the text;
// never "owner of", "owners" or "homeowner".
const std::array<IcuRegex, 2>& ownerMentions()
{
    static const std::array<IcuRegex, 2> table = {
        compiled(QStringLiteral(R"re(\bthe\s+(?:account\s+)?owner\b(?!\s+of\b))re")),
        compiled(QStringLiteral(R"re(^(?:account\s+)?owner\b(?!\s+of\b))re")),
    };
    return table;
}

// "the account owner's wife — Jane": the relation (one or two words), then the rest after a separator.
const IcuRegex& relationValuePattern()
{
    // Group 1 is the relation and group 2 the rest, which may be empty. A hyphen separates only
    // with white space on both sides, so "step-mother" stays one relation.
    static const IcuRegex pattern = compiled(QStringLiteral(
        R"re(^(?:the\s+)?(?:account\s+)?owner['’]s\s+(\p{L}+(?:[\s-]\p{L}+)?)\s*(?:$|[,;:—–]|\s-\s)\s*(.*)$)re"));
    return pattern;
}

const IcuRegex& ownersHouseholdPattern()
{
    // Has to match the whole subject: "owner", "the owner's" and "account owner's household" do,
    // "the owner's household staff" does not.
    static const IcuRegex pattern = compiled(
        QStringLiteral(R"re(^(?:the\s+)?(?:account\s+)?owner(?:['’]s)?(?:\s+household)?$)re"));
    return pattern;
}

// Keyed by the composed form, so a decomposed "fiance\u0301" finds its group.
const QHash<QString, QString>& relationSynonyms()
{
    static const QHash<QString, QString> synonyms = [] {
        const std::pair<QString, QStringList> groups[] = {
            {QStringLiteral("mother"),
             {QStringLiteral("mom"), QStringLiteral("mum"), QStringLiteral("mommy"), QStringLiteral("mummy"),
              QStringLiteral("mama"), QStringLiteral("mother")}},
            {QStringLiteral("father"),
             {QStringLiteral("dad"), QStringLiteral("daddy"), QStringLiteral("papa"), QStringLiteral("father")}},
            {QStringLiteral("grandmother"),
             {QStringLiteral("grandma"), QStringLiteral("granny"), QStringLiteral("grandmother")}},
            {QStringLiteral("grandfather"), {QStringLiteral("grandpa"), QStringLiteral("grandfather")}},
            {QStringLiteral("girlfriend"), {QStringLiteral("gf"), QStringLiteral("girlfriend")}},
            {QStringLiteral("boyfriend"), {QStringLiteral("bf"), QStringLiteral("boyfriend")}},
            {QStringLiteral("fiance"),
             {QStringLiteral("fiance"), QStringLiteral("fiancee"), QStringLiteral("fiancé"),
              QStringLiteral("fiancée")}},
        };
        QHash<QString, QString> byWord;
        // Each group lists its own canonical word too, so every spelling in it, that one included,
        // leads to the same result.
        for (const auto& [canonical, words] : groups)
            for (const QString& word : words)
                byWord.insert(strict::textKey(word), canonical);
        return byWord;
    }();
    return synonyms;
}

// Expects a lower-cased word without full stops at its edges, as firstName() prepares it: "Dr."
// arrives as "dr".
bool isHonorific(const QString& key)
{
    static const QSet<QString> honorifics = {
        QStringLiteral("dr"),   QStringLiteral("mr"),  QStringLiteral("mrs"),  QStringLiteral("ms"),
        QStringLiteral("miss"), QStringLiteral("mx"),  QStringLiteral("prof"), QStringLiteral("sir"),
        QStringLiteral("dame"), QStringLiteral("rev"), QStringLiteral("fr"),   QStringLiteral("sr"),
    };
    return honorifics.contains(key);
}

// Inner full stops stay, so "j.r." becomes "j.r"; a text of nothing but full stops becomes empty.
QString withoutEdgeFullStops(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u'.')
        ++begin;
    while (end > begin && text.at(end - 1) == u'.')
        --end;
    return text.mid(begin, end - begin);
}

// An absent polarity, or any other word, counts as positive.
bool isNegative(const std::optional<QString>& polarity)
{
    return polarity == QStringLiteral("negative");
}

} // namespace

std::optional<QString> rewrite(const std::optional<QString>& text, const QString& ownerName)
{
    if (const auto readable = readableText(text))
        return voiced(*readable, ownerName);
    return std::nullopt;
}

QString factText(const CommerceFact& fact, const QString& ownerName)
{
    if (const auto paraphrase = fact.readableParaphrase())
        return voiced(*paraphrase, ownerName);
    if (auto text = phrase(fact.kind, readableText(fact.subject), readableText(fact.value), isNegative(fact.polarity),
                           ownerName))
        return *text;
    return fact.fact_key;
}

QString statement(const CommerceBelief& belief, const QString& ownerName)
{
    if (const auto readable = readableText(belief.statement))
        return voiced(*readable, ownerName);
    // A belief is passed without a kind, so it never gets the household wording that a fact can
    // get.
    if (auto text = phrase(std::nullopt, readableText(belief.subject), readableText(belief.value),
                           isNegative(belief.polarity), ownerName))
        return *text;
    return belief.displayText();
}

std::optional<QString> inference(const CommerceBelief& belief, const QString& ownerName)
{
    return rewrite(belief.inference, ownerName);
}

const QString& ownerName()
{
    // A local static is initialised once even when several threads arrive together. Without a user
    // record the name is empty.
    static const QString name = [] {
        const std::optional<UserRecord> record = currentUserRecord();
        return record ? firstName(record->fullName, record->loginName) : QString();
    }();
    return name;
}

QString voiced(const QString& text, const QString& ownerName)
{
    QString out = text;
    // The first pattern covers mentions after "the" anywhere, the second a bare one at the start.
    // A possessive ending is left in place: for the owner Sam, "Owner's wife called the owner"
    // becomes "Sam's wife called Sam", while "the owner of the shop" is unchanged.
    for (const IcuRegex& mention : ownerMentions())
        out = mention.replaceAll(out, ownerName);
    return out;
}

std::optional<QString> cleaned(const std::optional<QString>& text)
{
    const auto readable = readableText(text);
    if (!readable)
        return std::nullopt;
    QString shown = trimmed(*readable);
    if (shown.isEmpty())
        return std::nullopt;
    return shown;
}

QString canonicalRelation(const QString& word)
{
    const QString lower = lowercased(word);
    // A word in no group comes back lower-cased, so "Wife" and "wife" still compare equal.
    return relationSynonyms().value(strict::textKey(lower), lower);
}

QString capitalizingFirst(const QString& text)
{
    // Works on whole graphemes, so a letter and its combining marks are handled as one character.
    const QStringList characters = graphemes(text);
    if (characters.isEmpty())
        return text;
    if (!isWhiteSpace(characters.first())) {
        for (qsizetype i = 1; i < characters.size() && !isWhiteSpace(characters.at(i)); ++i)
            if (isUppercaseLetter(characters.at(i)))
                return text; // "iPhone", "McKenzie", "DJ" keep their own capitals
    }
    // The rest is cut at the original character's length, because upper-casing can change the
    // length.
    return uppercased(characters.first()) + text.mid(characters.first().size());
}

std::optional<QString> valueText(const QString& value, const std::optional<QString>& subject, const QString& ownerName)
{
    if (subject) {
        const QString relation = canonicalRelation(*subject);
        // "Mum" under the subject "mother" says nothing more.
        if (strict::textEqual(canonicalRelation(value), relation))
            return std::nullopt;
        const auto match = relationValuePattern().firstMatch(value);
        const std::optional<QString> named = match ? match->groups.value(1) : std::nullopt;
        // With the subject "mom", "the owner's mother: Ann" gives "Ann", and "the owner's mother"
        // alone gives nothing. With the subject "wife" the relations differ, so the whole value is
        // kept and voiced.
        if (named && strict::textEqual(canonicalRelation(*named), relation)) {
            const QString rest = trimmed(match->groups.value(2).value_or(QString()));
            if (rest.isEmpty())
                return std::nullopt;
            return voiced(rest, ownerName);
        }
    }
    return voiced(value, ownerName);
}

std::optional<QString> phrase(const std::optional<QString>& kind, const std::optional<QString>& subject,
                              const std::optional<QString>& value, bool negative, const QString& ownerName)
{
    const std::optional<QString> cleanSubject = cleaned(subject);

    // A household fact with a subject is worded from the subject alone; its value is not used.
    // Without a subject it takes the general path below.
    if (kind == QStringLiteral("household") && cleanSubject) {
        if (!negative && ownersHouseholdPattern().firstMatch(*cleanSubject))
            return QStringLiteral("Household");
        const QString who = voiced(*cleanSubject, ownerName);
        // Tested after voicing, so a subject that already names a household is not put after
        // "Lives with": "Jane's household" stays as it is, while "the owner's sister" gives "Lives
        // with Sam's sister".
        if (lowercased(who).endsWith(QStringLiteral("household")))
            return negative ? QStringLiteral("Not a ") + who : capitalizingFirst(who);
        return (negative ? QStringLiteral("Doesn't live with ") : QStringLiteral("Lives with ")) + who;
    }

    std::optional<QString> shownSubject;
    if (cleanSubject) {
        // Only these two abbreviations are spelled out for display; "mum" is shown as written,
        // although it compares equal to "mother".
        const QString lower = lowercased(*cleanSubject);
        const QString expanded = lower == u"gf"   ? QStringLiteral("girlfriend")
                                 : lower == u"bf" ? QStringLiteral("boyfriend")
                                                  : *cleanSubject;
        shownSubject = voiced(expanded, ownerName);
    }
    std::optional<QString> shownValue;
    // Gets the cleaned subject, not the shown one, because relations are compared before the
    // owner's name is put in.
    if (const auto cleanValue = cleaned(value))
        shownValue = valueText(*cleanValue, cleanSubject, ownerName);

    // "gf" with "the owner's girlfriend: Ann" gives "Girlfriend — Ann", or "Girlfriend — not Ann"
    // when negative.
    if (shownSubject && shownValue)
        return capitalizingFirst(*shownSubject) + (negative ? QStringLiteral(" — not ") : QStringLiteral(" — "))
               + *shownValue;
    // Also reached when valueText() dropped a repeating value: "mother" with "Mum" gives "Mother".
    // After "Not " the text keeps its own case.
    if (const auto& only = shownSubject ? shownSubject : shownValue)
        return negative ? QStringLiteral("Not ") + *only : capitalizingFirst(*only);
    return std::nullopt;
}

QString firstName(const QString& fullName, const QString& userName)
{
    for (const QString& word : wordsOf(fullName)) {
        const QStringList characters = graphemes(word);
        // Skips words without a letter, such as a number or a lone dash.
        if (!std::any_of(characters.cbegin(), characters.cend(), [](const QString& c) { return isLetter(c); }))
            continue;
        const QString key = withoutEdgeFullStops(lowercased(word));
        // An initial needs its full stop: "J." is skipped, but a bare "J" is taken as the name.
        // "Dr. J. ann" therefore gives "Ann".
        const bool initial = word.endsWith(u'.') && graphemeCount(key) == 1;
        if (initial || isHonorific(key))
            continue;
        return capitalizingFirst(word);
    }
    // Reached when every word was skipped, as in "Dr. J.", or the full name has no words.
    return capitalizingFirst(userName);
}

} // namespace orvane::OwnerVoice
