/*
 * Table tests for how a basket's cards are grouped, titled and named in prose. Small builders make
 * cards from an ID and a group, the functions under test run on them, and the baskets are reduced
 * to lists of IDs so a case can be compared in one line. No model, client or event loop is
 * involved.
 */
#include "sheets/BasketPresentation.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

RackCard rack(const char* id, const char* group)
{
    RackCard card;
    card.suggestionId = QString::fromUtf8(id);
    card.groupId = QString::fromUtf8(group);
    return card;
}

AskCard ask(const char* id, const char* group, const char* person = "", bool fromMe = false)
{
    AskCard card;
    card.suggestionId = QString::fromUtf8(id);
    card.groupId = QString::fromUtf8(group);
    card.personName = QString::fromUtf8(person);
    card.fromMe = fromMe;
    return card;
}

// Works for both card types and keeps the order of the baskets and of the cards within them, so a
// comparison fails on a wrong order as well as on wrong members.
template <class Card>
QList<QStringList> ids(const QList<QList<Card>>& baskets)
{
    QList<QStringList> out;
    for (const QList<Card>& basket : baskets) {
        QStringList group;
        for (const Card& card : basket)
            group.append(card.suggestionId);
        out.append(group);
    }
    return out;
}

TEST(BasketPresentation, BasketsGatherByGroupInFirstSeenOrder)
{
    // A basket stands where its first card stood: a in g1, b in g2 and c in g1 give a and c, then
    // b. An empty group ID means no group, so such cards are not gathered with each other.
    const struct {
        const char* name;
        QList<RackCard> cards;
        QList<QStringList> baskets;
    } cases[] = {
        {"empty", {}, {}},
        {"one group, interleaved", {rack("a", "g1"), rack("b", "g2"), rack("c", "g1")}, {{"a", "c"}, {"b"}}},
        {"no group ids stay apart", {rack("a", ""), rack("b", ""), rack("c", "g")}, {{"a"}, {"b"}, {"c"}}},
        {"an ungrouped card between a group's cards",
         {rack("a", "g"), rack("b", ""), rack("c", "g"), rack("d", "h")},
         {{"a", "c"}, {"b"}, {"d"}}},
        {"group ids count case", {rack("a", "G"), rack("b", "g")}, {{"a"}, {"b"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(BasketPresentation::rackBaskets(c.cards)), c.baskets) << c.name;

    const QList<AskCard> asks{ask("a", "m1"), ask("b", ""), ask("c", "m1"), ask("d", "")};
    EXPECT_EQ(ids(BasketPresentation::askBaskets(asks)), (QList<QStringList>{{"a", "c"}, {"b"}, {"d"}}));
}

TEST(BasketPresentation, JoinedNamesReadAsProse)
{
    // Names are trimmed, Unicode spaces included, and blank ones are dropped before joining, so
    // milk, a blank, eggs and bread count as three names.
    const struct {
        QStringList names;
        QString joined;
    } cases[] = {
        {{}, ""},
        {{" \n "}, ""},
        {{"milk"}, "milk"},
        {{" milk\n", "eggs "}, "milk and eggs"},
        {{"milk", "", "eggs", "bread"}, "milk, eggs and bread"},
        {{"a", "b", "c", "d"}, "a, b, c and d"},
        {{"\u00A0oat milk\u2028"}, "oat milk"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BasketPresentation::joinedNames(c.names), c.joined) << c.names.join('|').toStdString();
}

TEST(BasketPresentation, AskBasketTitleNamesSomeoneElseOnly)
{
    // The first card decides. A later card's person does not help when the first has no name, and
    // a first card from the user hides the name it carries.
    const struct {
        const char* name;
        QList<AskCard> cards;
        QString title;
    } cases[] = {
        {"someone else, named", {ask("a", "g", "Sam"), ask("b", "g", "Ana")}, "2 things from Sam"},
        {"from the user", {ask("a", "g", "Sam", true), ask("b", "g")}, "2 things from your message"},
        {"unnamed", {ask("a", "g"), ask("b", "g", "Ana"), ask("c", "g", "Ana")}, "3 things from your message"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BasketPresentation::askBasketTitle(c.cards), c.title) << c.name;
}

} // namespace
} // namespace orvane
