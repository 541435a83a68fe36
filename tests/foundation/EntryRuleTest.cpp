/*
 * Checks how a typed text is judged against an EntryRule. entryFault names the first fault that
 * counts, entryProblem turns it into a sentence with the entry's own name, and
 * entryProblemWhileTyping holds back the complaint about a blank entry. One table runs through all
 * three functions, so a row fixes the fault, the wording and the moment it is shown together.
 */
#include "foundation/text/EntryRule.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// After the name and the limit come three flags. As the cases show, the first allows line breaks
// and tabs, the second refuses direction controls and invisible characters, and the third makes
// the entry required.
const EntryRule kName{QStringLiteral("First name"), 5, false, true, true};
// Differs from kName in both of the first two flags: it may break lines, and marks such as U+202E
// are let through.
const EntryRule kNote{QStringLiteral("Your message"), 5, true, false, true};
const EntryRule kOptional{QStringLiteral("Apartment"), 5, false, true, false};

TEST(EntryRule, EachFaultNamesTheEntryAndTheFix)
{
    const struct {
        const char* why;
        const EntryRule& rule;
        QString text;
        // Where several faults apply, the row shows which one wins: two spaces and a tab are blank
        // as well, but the tab is reported. Length counts characters as a reader sees them, so
        // "Rene" with a combining accent plus "e" is six code units but five characters and fits.
        std::optional<EntryFault> fault;
        QString sentence;
    } cases[] = {
        {"fits", kName, QStringLiteral("Ann"), std::nullopt, {}},
        {"exactly the limit", kName, QStringLiteral("Annie"), std::nullopt, {}},
        {"a letter with a combining accent counts once", kName, QStringLiteral("Rene\u0301e"), std::nullopt, {}},
        {"a joiner inside an emoji belongs to it",
         kName,
         QStringLiteral("\U0001F469\u200D\U0001F467"),
         std::nullopt,
         {}},
        {"a non-joiner after a Persian letter belongs to it",
         kName,
         QStringLiteral("\u0645\u06CC\u200C\u0634"),
         std::nullopt,
         {}},
        {"one over", kName, QStringLiteral("Annabel"), EntryFault::tooLong,
         QStringLiteral("First name is 7 characters long; keep it to 5 or fewer.")},
        {"empty", kName, QString(), EntryFault::blank, QStringLiteral("First name is empty; fill it in.")},
        {"a tab in a one-line entry", kName, QStringLiteral("  \t"), EntryFault::controlCharacter,
         QStringLiteral("First name holds a tab; use a space instead.")},
        {"blanks only", kName, QStringLiteral("   "), EntryFault::blank,
         QStringLiteral("First name is empty (spaces don’t count); fill it in.")},
        {"an optional entry may stay empty", kOptional, QStringLiteral("  "), std::nullopt, {}},
        {"line breaks in a one-line entry", kName, QStringLiteral("A\nB"), EntryFault::lineBreak,
         QStringLiteral("First name holds a line break; keep it on one line.")},
        {"BEL", kName, QStringLiteral("A\aB"), EntryFault::controlCharacter,
         QStringLiteral("First name holds a hidden control character (U+0007); type it again rather than pasting it.")},
        {"C1 control", kNote, QStringLiteral("A\u0085"), EntryFault::controlCharacter,
         QStringLiteral("Your message holds a hidden control character (U+0085); type it again rather than pasting "
                        "it.")},
        {"a lone surrogate", kNote, QString(QChar(0xD800)), EntryFault::controlCharacter,
         QStringLiteral("Your message holds a hidden control character (U+D800); type it again rather than pasting "
                        "it.")},
        {"a right-to-left override", kName, QStringLiteral("\u202Enna"), EntryFault::directionControl,
         QStringLiteral("First name holds a text-direction control (U+202E) that changes how it reads; type it again "
                        "rather than pasting it.")},
        {"a zero-width space", kName, QStringLiteral("An\u200Bn"), EntryFault::invisibleCharacter,
         QStringLiteral("First name holds an invisible character (U+200B); type it again rather than pasting it.")},
        {"a joiner alone at the start", kName, QStringLiteral("\u200DAnn"), EntryFault::invisibleCharacter,
         QStringLiteral("First name holds an invisible character (U+200D); type it again rather than pasting it.")},
        {"a message may break lines and hold tabs", kNote, QStringLiteral("a\n\tb\r\n"), std::nullopt, {}},
        {"a message others don't read may hold marks", kNote, QStringLiteral("\u202Eab\u200B"), std::nullopt, {}},
        {"a message of line breaks only", kNote, QStringLiteral("\n\n"), EntryFault::blank,
         QStringLiteral("Your message is empty (spaces don’t count); fill it in.")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entryFault(c.text, c.rule), c.fault) << c.why;
        // A text without a problem gives an empty string here, which is why the rows that fit
        // leave the sentence empty.
        EXPECT_EQ(entryProblem(c.text, c.rule).value_or(QString()), c.sentence) << c.why;
        // Someone who has just started typing should not be told that the entry is empty, so this
        // one fault waits.
        const bool saidWhileTyping = c.fault && *c.fault != EntryFault::blank;
        EXPECT_EQ(entryProblemWhileTyping(c.text, c.rule).has_value(), saidWhileTyping)
            << c.why << ": a blank entry is said only when it is sent";
    }
}

TEST(EntryRule, AHugeTextIsCountedWhole)
{
    const EntryRule rule{QStringLiteral("Your message"), 2000, true, false, true};
    // The full length is reported, not just that the limit was passed, and both numbers have their
    // thousands grouped.
    EXPECT_EQ(entryProblem(QString(100000, u'x'), rule),
              QStringLiteral("Your message is 100,000 characters long; keep it to 2,000 or fewer."));
    // The forbidden character is number 100,001, far behind the limit of 2,000. The scan may not
    // stop at the limit, and the control character takes precedence over the length.
    EXPECT_EQ(entryFault(QString(100000, u'x') + QChar(0x7F), rule), EntryFault::controlCharacter)
        << "a character that may not stand anywhere is found past the limit too";
}

} // namespace
} // namespace orvane
