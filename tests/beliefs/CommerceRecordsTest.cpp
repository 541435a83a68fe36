/*
 * Checks the text that belief and fact records give for display, and when sealed or empty text is
 * passed over. Text counts as sealed when kenc: stands at its very first character. A belief tries
 * its statement, then subject and value, then a phrase made from its category; a fact has only its
 * paraphrase here and gives nullopt when that cannot be read.
 */
#include "commerce/CommerceBelief.h"
#include "commerce/CommerceFact.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(CommerceBelief, DisplayTextFallsFromStatementToSubjectAndValueToCategory)
{
    struct Case {
        const char* why;
        CommerceBelief belief;
        QString shown;
    };
    const auto belief = [](std::optional<QString> statement, std::optional<QString> subject,
                           std::optional<QString> value, std::optional<QString> polarity = std::nullopt,
                           QString category = QStringLiteral("taste")) {
        return CommerceBelief{.belief_key = QStringLiteral("b1"),
                              .category = category,
                              .statement = statement,
                              .subject = subject,
                              .value = value,
                              .polarity = polarity};
    };
    // An empty string counts as missing, like a sealed one. The word not goes before the subject
    // only when polarity is exactly negative, and it goes away with the subject: in the
    // home_office case subject and value are both unusable, so the plain category phrase is left.
    const Case cases[] = {
        {"statement", belief(QStringLiteral("Likes tea"), QStringLiteral("tea"), QStringLiteral("yes")),
         QStringLiteral("Likes tea")},
        {"statement kept as written", belief(QStringLiteral("  likes tea "), std::nullopt, std::nullopt),
         QStringLiteral("  likes tea ")},
        {"spaces before the prefix are no seal", belief(QStringLiteral(" kenc:abc"), std::nullopt, std::nullopt),
         QStringLiteral(" kenc:abc")},
        {"sealed statement, negative",
         belief(QStringLiteral("kenc:abc"), QStringLiteral("oat milk"), QStringLiteral("in coffee"),
                QStringLiteral("negative")),
         QStringLiteral("not oat milk: in coffee")},
        {"empty statement, value alone", belief(QString(), std::nullopt, QStringLiteral("vegan")),
         QStringLiteral("vegan")},
        {"sealed subject drops out", belief(std::nullopt, QStringLiteral("kenc:x"), QStringLiteral("vegan")),
         QStringLiteral("vegan")},
        {"polarity is exact", belief(std::nullopt, QStringLiteral("meat"), std::nullopt, QStringLiteral("Negative")),
         QStringLiteral("meat")},
        {"known category", belief(std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("body")),
         QStringLiteral("A body & health fact")},
        {"other key in words",
         belief(QStringLiteral("kenc:a"), QStringLiteral("kenc:b"), QString(), QStringLiteral("negative"),
                QStringLiteral("home_office")),
         QStringLiteral("A home office fact")},
        {"blank key", belief(std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral(" _\t_ ")),
         QStringLiteral("A other fact")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.belief.displayText(), c.shown) << c.why;
}

// Known keys match by exact case, so body has a title of its own while Body is only turned into
// words. Underscores and blanks separate words, and each word gets a capital and a lower-case
// rest: DIY_tools gives Diy Tools. A key with no words left falls back to Other.
TEST(CommerceBelief, CategoryTitles)
{
    EXPECT_EQ(CommerceBelief::categoryTitle(QStringLiteral("body")), QStringLiteral("Body & health"));
    EXPECT_EQ(CommerceBelief::categoryTitle(QStringLiteral("Body")), QStringLiteral("Body"));
    EXPECT_EQ(CommerceBelief::categoryTitle(QStringLiteral("DIY_tools")), QStringLiteral("Diy Tools"));
    EXPECT_EQ(CommerceBelief::categoryTitle(QStringLiteral("\t_home_office ")), QStringLiteral("Home Office"));
    EXPECT_EQ(CommerceBelief::categoryTitle(QStringLiteral("__")), QStringLiteral("Other"));
    EXPECT_EQ(CommerceBelief::categoryTitle(QString()), QStringLiteral("Other"));
}

TEST(CommerceFact, ReadableParaphraseIsPresentNonEmptyAndUnsealed)
{
    const auto paraphrased = [](std::optional<QString> paraphrase) {
        // The fact is a temporary, but the lambda's deduced return type is a value, so the result
        // outlives it.
        return CommerceFact{.fact_key = QStringLiteral("f1"), .kind = QStringLiteral("diet"), .paraphrase = paraphrase}
            .readableParaphrase();
    };
    EXPECT_EQ(paraphrased(QStringLiteral("Eats no meat")), QStringLiteral("Eats no meat"));
    // The space before the prefix makes this ordinary text, and it is returned untrimmed.
    EXPECT_EQ(paraphrased(QStringLiteral(" kenc:x")), QStringLiteral(" kenc:x"));
    EXPECT_EQ(paraphrased(QStringLiteral("kenc:x")), std::nullopt);
    EXPECT_EQ(paraphrased(QString()), std::nullopt);
    EXPECT_EQ(paraphrased(std::nullopt), std::nullopt);
}

} // namespace
} // namespace orvane
