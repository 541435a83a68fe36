/*
 * Checks text handling at the levels where it can go wrong: UTF-16 units, code points, and the
 * characters a reader sees, which may take several code points. The inputs are mostly accents,
 * flags, joined emoji and lone surrogates, where these three counts differ. Trimming, case
 * mapping, character classes, direction controls and bounded cutting each get a table. The
 * remaining tests cover the ICU regex wrapper: literal replacement, groups that took no part,
 * Unicode matching, and use of one instance from many threads.
 */
#include "foundation/text/UnicodeText.h"
#include "foundation/text/BoundedText.h"
#include "foundation/text/IcuRegex.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <unicode/uchar.h>

#include <future>
#include <vector>

namespace orvane {
namespace {

TEST(UnicodeText, TrimmingTakesWhiteSpaceAndLineBreaksByCodePoint)
{
    struct Case {
        QString text;
        QString trimmed;
    };
    // Only the ends are trimmed: the no-break space between a and b stays, and so do the spaces
    // around it. A text of nothing but white space becomes empty.
    const Case cases[] = {
        {QStringLiteral("\u0085\u2028\u00A0\tAda Lovelace\t\u00A0\u2028\u0085"), QStringLiteral("Ada Lovelace")},
        {QStringLiteral("\r\n\u000B\u000C\u3000\u2029 x \u202F"), QStringLiteral("x")},
        // Zero-width space is a format character, not white space.
        {QStringLiteral("\u200Bx\u200B"), QStringLiteral("\u200Bx\u200B")},
        {QStringLiteral(" a \u00A0 b "), QStringLiteral("a \u00A0 b")},
        {QStringLiteral(" \u2028\t"), QString()},
        {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimmed(c.text), c.trimmed) << c.text.toStdString();
}

TEST(UnicodeText, CharactersAreExtendedGraphemeClusters)
{
    struct Case {
        QString text;
        QStringList characters;
    };
    // Three emoji held together by two joiners: five code points and eight UTF-16 units, but one
    // character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Regional indicators pair up from the left, so four in a row are two flags. CR LF is one
    // character, while LF CR is two.
    const Case cases[] = {
        {QStringLiteral("e\u0301"), {QStringLiteral("e\u0301")}},
        {QStringLiteral("\U0001F1EB\U0001F1F7"), {QStringLiteral("\U0001F1EB\U0001F1F7")}},
        {family, {family}},
        {QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"),
         {QStringLiteral("\U0001F1EB\U0001F1F7"), QStringLiteral("\U0001F1E9\U0001F1EA")}},
        {QStringLiteral("Ae\u0301") + family + QStringLiteral("z"),
         {QStringLiteral("A"), QStringLiteral("e\u0301"), family, QStringLiteral("z")}},
        // Plain Latin text takes a shortcut that must still keep CR LF together.
        {QStringLiteral("a\r\nb\n\r"),
         {QStringLiteral("a"), QStringLiteral("\r\n"), QStringLiteral("b"), QStringLiteral("\n"),
          QStringLiteral("\r")}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(graphemes(c.text), c.characters);
        EXPECT_EQ(graphemeCount(c.text), c.characters.size());
        // For an empty text the list is empty too, and value(0) then gives an empty string, where
        // indexing would be out of range.
        EXPECT_EQ(firstGrapheme(c.text), c.characters.value(0));
    }
}

TEST(UnicodeText, ScalarsCountCodePointsNotCodeUnits)
{
    // The flag and the family that count as one character above count here as two and five.
    const struct {
        QString text;
        qsizetype scalars;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("e\u0301"), 2},
        {QStringLiteral("\U0001F1EB\U0001F1F7"), 2},
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 5},
        // A surrogate without its partner still counts as one.
        {QString(QChar(0xD83D)) + u'a', 2},
        {u'a' + QString(QChar(0xDE00)), 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scalarCount(c.text), c.scalars) << c.text.toStdString();
}

TEST(UnicodeText, CaseMappingIsFullAndIgnoresTheUsersLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    struct Case {
        QString text;
        QString upper;
        QString lower;
    };
    // Mapping can change the length: "ß" becomes "SS", the ligature "ﬁ" becomes "FI", and "İ"
    // becomes "i" with a combining dot. It can't be done in place, unit by unit.
    const Case cases[] = {
        {QStringLiteral("straße"), QStringLiteral("STRASSE"), QStringLiteral("straße")},
        {QStringLiteral("I i"), QStringLiteral("I I"), QStringLiteral("i i")},
        {QStringLiteral("İ"), QStringLiteral("İ"), QStringLiteral("i\u0307")},
        // A capital sigma lower-cases by its place in the word.
        {QStringLiteral("ΟΔΟΣ"), QStringLiteral("ΟΔΟΣ"), QStringLiteral("\u03BF\u03B4\u03BF\u03C2")},
        {QStringLiteral("ﬁx"), QStringLiteral("FIX"), QStringLiteral("ﬁx")},
        {QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uppercased(c.text), c.upper) << c.text.toStdString();
        EXPECT_EQ(lowercased(c.text), c.lower) << c.text.toStdString();
    }
    // Each word ends in its own final sigma, so the form is chosen word by word and not just at
    // the end of the text.
    EXPECT_EQ(lowercased(QStringLiteral("ΣΟΣ ΟΔΟΣ")), QStringLiteral("\u03C3\u03BF\u03C2 \u03BF\u03B4\u03BF\u03C2"));
    // The default locale belongs to the whole process. The checks above are expectations, which
    // don't leave the test early, so this line is reached even when one of them fails.
    QLocale::setDefault(before);
}

// What follows the first code point doesn't count: a keycap is a number because of its "1", and a
// space with an accent on it is still white space. An empty text belongs to no class.
TEST(UnicodeText, CharacterClassesGoByTheFirstScalar)
{
    struct Case {
        QString character;
        bool number;
        bool letter;
        bool uppercase;
        bool whiteSpace = false;
    };
    // Number means having a numeric value, not being a decimal digit, so "½" counts. "一" is both a
    // number and a letter, so the classes are not exclusive.
    const Case cases[] = {
        {QStringLiteral("7"), true, false, false},
        {QStringLiteral("٣"), true, false, false},
        {QStringLiteral("½"), true, false, false},
        {QStringLiteral("一"), true, true, false},
        {QStringLiteral("\U0001D7D9"), true, false, false}, // mathematical double-struck one, beyond the BMP
        {QStringLiteral("1\uFE0F\u20E3"), true, false, false},
        {QStringLiteral("a"), false, true, false},
        {QStringLiteral("E\u0301"), false, true, true},
        {QStringLiteral("ж"), false, true, false},
        {QStringLiteral("Σ"), false, true, true},
        {QStringLiteral("-"), false, false, false},
        {QStringLiteral(" "), false, false, false, true},
        {QStringLiteral("\u00A0"), false, false, false, true},
        {QStringLiteral("\u3000"), false, false, false, true},
        {QStringLiteral("\r\n"), false, false, false, true},
        {QStringLiteral("\u2029"), false, false, false, true},
        {QStringLiteral(" \u0301"), false, false, false, true},
        {QStringLiteral("\u200B"), false, false, false, false},
        {QString(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character.toStdString());
        EXPECT_EQ(isNumberCharacter(c.character), c.number);
        EXPECT_EQ(isLetter(c.character), c.letter);
        EXPECT_EQ(isUppercaseLetter(c.character), c.uppercase);
        EXPECT_EQ(isWhiteSpace(c.character), c.whiteSpace);
    }
}

// Outside text reads in the order it is held: every direction control goes, and nothing else does (a Hebrew or Arabic
// text keeps its letters, a joiner stays inside its emoji).
TEST(UnicodeText, ShownOutsideTextLosesItsDirectionControls)
{
    // In the first row the override would draw "gpj.exe" backwards, and the name would read as
    // "Invoice exe.jpg". With the control gone, the real ending shows.
    const struct {
        const char* why;
        QString text;
        QString shown;
    } cases[] = {
        {"a right-to-left override hiding an extension", QStringLiteral("Invoice \u202Egpj.exe"),
         QStringLiteral("Invoice gpj.exe")},
        {"embeddings closed by a pop", QStringLiteral("\u202Aab\u202C \u202Bcd\u202C \u202Def\u202C"),
         QStringLiteral("ab cd ef")},
        {"isolates", QStringLiteral("\u2066a\u2069\u2067b\u2069\u2068c\u2069"), QStringLiteral("abc")},
        {"marks", QStringLiteral("\u200Ea\u200Fb\u061Cc"), QStringLiteral("abc")},
        {"a name in Hebrew", QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD")},
        {"a family emoji", QStringLiteral("\U0001F469\u200D\U0001F467"), QStringLiteral("\U0001F469\u200D\U0001F467")},
        {"markup stays text", QStringLiteral("<b>bold</b>"), QStringLiteral("<b>bold</b>")},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutDirectionControls(c.text), c.shown) << c.why;

    // The list is the Bidi_Control property, code point by code point.
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(isDirectionControl(c), bool(u_hasBinaryProperty(UChar32(c), UCHAR_BIDI_CONTROL))) << uint(c);
}

// Outside text longer than a window shows is cut at a character's end, never inside one, within the bound.
TEST(UnicodeText, BoundedTextCutsAtACharactersEnd)
{
    // The ellipsis is one UTF-16 unit and counts towards the bound, so a text that is cut keeps at
    // most bound - 1 units of its own.
    const QString ellipsis = QStringLiteral("\u2026");
    const QString face = QStringLiteral("\U0001F600");
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const QString accented = QStringLiteral("e\u0301");
    // With a bound of 6, five units are left, just enough for "a" and a flag of four. With 5 the
    // flag no longer fits and goes as a whole, so the result may be shorter than the bound.
    const struct {
        const char* why;
        QString text;
        qsizetype bound;
        QString shown;
    } cases[] = {
        {"a text that fits stays whole", QStringLiteral("Ada"), 3, QStringLiteral("Ada")},
        {"one unit over is cut with an ellipsis", QStringLiteral("Adam"), 3, QStringLiteral("Ad") + ellipsis},
        {"a surrogate pair is never split", QStringLiteral("ab") + face + face, 4, QStringLiteral("ab") + ellipsis},
        {"a flag is one character", QStringLiteral("a") + flag + flag, 6, QStringLiteral("a") + flag + ellipsis},
        {"nor is a flag split", QStringLiteral("a") + flag + flag, 5, QStringLiteral("a") + ellipsis},
        {"a mark stays with its letter", QStringLiteral("ab") + accented + QStringLiteral("cd"), 4,
         QStringLiteral("ab") + ellipsis},
        {"one character longer than the bound is cut by units", QStringLiteral("e") + QString(50, QChar(0x0301)), 5,
         QStringLiteral("e") + QString(3, QChar(0x0301)) + ellipsis},
        {"empty", QString(), 3, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const QString shown = boundedText(c.text, c.bound);
        EXPECT_EQ(shown, c.shown);
        // Holds for the cut texts with their ellipsis included.
        EXPECT_LE(shown.size(), c.bound);
    }
    const QString megabyte(1'000'000, u'x');
    EXPECT_EQ(boundedText(megabyte, kMaxNameUnits).size(), kMaxNameUnits);
    // The overload for optional text passes a missing value through and doesn't turn it into an
    // empty one.
    EXPECT_EQ(boundedText(std::optional<QString>(), kMaxNameUnits), std::nullopt);
}

// ICU's own replacement syntax gives "$" and the backslash a meaning; here both must come out as
// written, even though the pattern does have a group 1.
TEST(IcuRegex, ReplacesEveryMatchWithTheReplacementTakenLiterally)
{
    const IcuRegex re = IcuRegex::compile(QStringLiteral(R"((o+)|(x))")).value();
    EXPECT_EQ(re.replaceAll(QStringLiteral("foo boo"), QStringLiteral("$1\\1")), QStringLiteral("f$1\\1 b$1\\1"));
    EXPECT_EQ(re.replaceAll(QStringLiteral("abc"), QStringLiteral("$1")), QStringLiteral("abc"));
    // Empty matches advance one place at a time.
    const IcuRegex empty = IcuRegex::compile(QStringLiteral("z*")).value();
    // The pattern matches nothing at places 0, 1 and 2, so a dash goes before each letter and at
    // the end. Without the step forward after an empty match, the loop would never finish.
    EXPECT_EQ(empty.replaceAll(QStringLiteral("ab"), QStringLiteral("-")), QStringLiteral("-a-b-"));
}

TEST(IcuRegex, FirstMatchReportsGroupsThatTookNoPart)
{
    // Group 0 is the whole match and isn't part of groupCount, so three groups give a list of
    // four. A group that took no part is nullopt, which differs from one that matched an empty
    // text.
    const IcuRegex re = IcuRegex::compile(QStringLiteral(R"((a+)|(b+)(c)?)")).value();
    EXPECT_EQ(re.groupCount(), 3);
    const auto m = re.firstMatch(QStringLiteral("\U0001F600 xbb"));
    ASSERT_TRUE(m);
    // Positions count UTF-16 units: the emoji takes two, then the space and "x" make four. Counted
    // in code points it would be 3.
    EXPECT_EQ(m->start, 4);
    EXPECT_EQ(m->end, 6);
    const QList<std::optional<QString>> groups{QStringLiteral("bb"), std::nullopt, QStringLiteral("bb"), std::nullopt};
    EXPECT_EQ(m->groups, groups);
    EXPECT_FALSE(re.firstMatch(QStringLiteral("xyz")));
}

TEST(IcuRegex, RunsIcuSyntaxAsWritten)
{
    // \s is Unicode white space, \b a word boundary, and case folding is Unicode's.
    const IcuRegex words = IcuRegex::compile(QStringLiteral(R"(\bstraße\s+owner\b)"), IcuRegex::CaseInsensitive)
                               .value();
    // "ß" matches "SS" by full case folding, and \s takes the no-break space. The apostrophe ends
    // the word after "Owner", while in "owners" the "s" follows directly and the last \b fails.
    EXPECT_TRUE(words.firstMatch(QStringLiteral("the STRASSE\u00A0Owner's")));
    EXPECT_FALSE(words.firstMatch(QStringLiteral("strasse owners")));

    // A bad pattern is reported through the result and not by an exception, with ICU's name for
    // the error in the text.
    const auto broken = IcuRegex::compile(QStringLiteral("(a"));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().contains(u"U_REGEX_MISMATCHED_PAREN")) << broken.error().toStdString();
}

// An ICU matcher keeps the state of its current match, so threads that shared one would read each
// other's results.
TEST(IcuRegex, OneInstanceServesManyThreadsAtOnce)
{
    const IcuRegex re = IcuRegex::compile(QStringLiteral(R"(id-(\d+))")).value();
    std::vector<std::future<int>> workers;
    for (int t = 0; t < 8; ++t) {
        // The async policy forces real threads; the default one may put off the work until get is
        // called and run it all in sequence.
        workers.push_back(std::async(std::launch::async, [&re, t] {
            int wrong = 0;
            for (int i = 0; i < 2000; ++i) {
                // The numbers of two threads never overlap, since i stays below 2000: thread 3
                // starts at 300000 and thread 4 at 400000. A result that leaked from another
                // thread is therefore always noticed.
                const QString n = QString::number(t * 100000 + i);
                const auto m = re.firstMatch(QStringLiteral("x id-") + n + QStringLiteral(" y"));
                if (!m || m->groups.value(1) != n)
                    ++wrong;
                if (re.replaceAll(QStringLiteral("id-") + n, QStringLiteral("#")) != u"#")
                    ++wrong;
            }
            // Errors are counted and handed back through the future, so the checks themselves run
            // on the test's own thread.
            return wrong;
        }));
    }
    for (auto& w : workers)
        EXPECT_EQ(w.get(), 0);
}

} // namespace
} // namespace orvane
