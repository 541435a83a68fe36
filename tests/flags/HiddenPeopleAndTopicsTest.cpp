/*
 * Covers two small parts of a person's page: the list of hidden people built from relationship
 * rows, and the row of topic chips. The first is a pure function compared by value, so its cases
 * are tables of rows and expected people. The second needs a shown parent widget, because
 * visibility and chip positions mean something only once the page is on screen.
 */
#include "beliefs/Chip.h"
#include "flags/HiddenPerson.h"
#include "flags/TopicChips.h"
#include "graph/Relationship.h"

#include "QtPrinters.h"

#include <QScrollBar>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Rows are visible or hidden per relationship, so several rows may share one id; `hidden` defaults
// to true because most cases are about hidden rows.
Relationship row(const QString& id, std::optional<QString> name, bool hidden = true)
{
    Relationship r;
    r.peer_id = id;
    r.display_name = std::move(name);
    r.user_hidden = hidden;
    return r;
}

// Rows with the same id merge into one entry, and a name on a row that is not hidden does not
// count: "Zed" is ignored and the person becomes "Unknown". Ids break ties as text, not as
// numbers, so p-10 comes before p-2.
TEST(HiddenPerson, OneEntryPerHiddenPersonByFirstNameThenId)
{
    // A fixed locale keeps the name order independent of the machine's settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        const char* why;
        QList<Relationship> rows;
        QList<HiddenPerson> people;
    } cases[] = {
        {"first non-empty name wins",
         {row("a", QString("")), row("a", QString("Ann")), row("a", QString("Annie"))},
         {{"a", "Ann"}}},
        {"no name", {row("a", std::nullopt)}, {{"a", "Unknown"}}},
        {"rows not hidden are ignored",
         {row("a", QString("Zed"), false), row("a", std::nullopt), row("b", QString("Bo"), false)},
         {{"a", "Unknown"}}},
        {"case does not order", {row("b", QString("Bob")), row("a", QString("ann"))}, {{"a", "ann"}, {"b", "Bob"}}},
        {"same names by id",
         {row("p-2", std::nullopt), row("p-10", std::nullopt), row("p-1", std::nullopt)},
         {{"p-1", "Unknown"}, {"p-10", "Unknown"}, {"p-2", "Unknown"}}},
        {"nothing hidden", {row("a", QString("Ann"), false)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(HiddenPerson::list(c.rows, english), c.people);
    }
}

TEST(TopicChips, ShowsOneChipPerNonEmptyTopicOrNothing)
{
    const struct {
        const char* why;
        std::optional<QStringList> topics;
        QStringList chips;
    } cases[] = {
        {"absent", std::nullopt, {}},
        {"empty", QStringList{}, {}},
        {"only empty texts", QStringList{"", ""}, {}},
        {"two and an empty one", QStringList{"climbing", "", "sourdough"}, {"climbing", "sourdough"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QWidget page;
        auto* chips = new TopicChips(c.topics, &page);
        // isVisible is true only when the parents are shown too, so without this the check below
        // would fail for rows that have chips.
        page.show();
        QStringList shown;
        for (Chip* chip : chips->chips())
            shown.append(chip->text());
        EXPECT_EQ(shown, c.chips);
        EXPECT_EQ(chips->isVisible(), !c.chips.isEmpty());
        EXPECT_EQ(chips->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(chips->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // The chips sit 4 apart in the look of a topic.
    QWidget page;
    // Declared after `page`, so it is destroyed first and leaves its parent; in the other order
    // the page would delete an object on the stack.
    TopicChips chips(QStringList{"a", "b"}, &page);
    page.show();
    // Gives the inner widget its full size so that the chips have their final positions before
    // they are measured.
    chips.widget()->adjustSize();
    const QList<Chip*> two = chips.chips();
    ASSERT_EQ(two.size(), 2);
    // QRect::right() is x + width - 1, hence the extra 1: a chip at 0 that is 20 wide has right
    // 19, and a neighbour at 24 gives 24 - 19 - 1 = 4.
    EXPECT_EQ(two[1]->x() - two[0]->geometry().right() - 1, 4);
    EXPECT_TRUE(two[0]->look().fill == OVPalette::tile());
    EXPECT_TRUE(two[0]->look().outline == std::optional(OVPalette::rule()));
    EXPECT_EQ(two[0]->look().font, OVFonts::sansSpec(10));

    // Topics that all go away hide the row.
    chips.setTopics(QStringList{""});
    EXPECT_FALSE(chips.isVisible());
    chips.setTopics(QStringList{"c"});
    EXPECT_TRUE(chips.isVisible());
}

} // namespace
} // namespace orvane
