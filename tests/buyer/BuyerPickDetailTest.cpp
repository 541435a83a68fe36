/*
 * Checks how a pick's detail page is read from JSON and written back. Test text is parsed into an
 * object and handed to decode(), and the tests look at whether a page came out, at its fields, or
 * at what encode() returns. A page is taken whole or not at all: a missing required member or a
 * wrong type, even deep in a list, fails it. A figure's value and unit are the exceptions, as an
 * unsuitable one is dropped and the page kept. Members that are absent stay unset and are not
 * written back.
 */
#include "commerce/BuyerPickDetail.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

QJsonObject object(const QByteArray& text)
{
    return json::parse(text).value().toObject();
}

// Turns the decode result into a plain optional, which drops the details of a failure; the tests
// here need only know whether there was a page.
std::optional<BuyerPickDetail> detail(const QByteArray& text)
{
    auto decoded = BuyerPickDetail::decode(object(text));
    return decoded ? std::optional(*decoded) : std::nullopt;
}

// A page of one figure whose members after "display" are given raw.
std::optional<BuyerPickFigure> figure(const QByteArray& rest)
{
    // The extra text is spliced in before the closing brace, so it has to bring its own leading
    // comma: ,"value":12 becomes the last member of the figure. Returning nothing for a failed
    // page lets callers tell that apart from a figure whose number was dropped.
    const auto page = detail(R"({"title":"Kettle","figures":[{"key":"k","label":"Size","display":"1 l")" + rest
                             + "}]}");
    if (!page)
        return std::nullopt;
    EXPECT_EQ(page->title, "Kettle");
    return page->figures->at(0);
}

// Only a JSON number counts. true does not become 1 and "12" is not converted; such values leave
// the number unset without failing the page. The member is called "value" in JSON although the
// field is number, so a "number" member is ignored.
TEST(BuyerPickDetail, FigureValueGivesANumberOnlyWhenItIsOne)
{
    struct Row {
        const char* value;
        std::optional<double> number;
    };
    const Row rows[] = {
        {R"("value":true)", std::nullopt},
        {R"("value":false)", std::nullopt},
        {R"("value":"12")", std::nullopt},
        {R"("value":12)", 12.0},
        {R"("value":1.5)", 1.5},
        {R"("value":{"n":1})", std::nullopt},
        {R"("value":[1])", std::nullopt},
        {R"("value":null)", std::nullopt},
        {"", std::nullopt},
        {R"("number":3)", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // The row with empty text must add no comma either, because a trailing comma would make
        // the JSON invalid.
        const auto f = figure(*row.value ? QByteArray(",") + row.value : QByteArray());
        ASSERT_TRUE(f);
        EXPECT_EQ(f->number, row.number);
    }
}

TEST(BuyerPickDetail, FigureUnitIsKeptOnlyAsText)
{
    struct Row {
        const char* unit;
        std::optional<QString> kept;
    };
    const Row rows[] = {
        {R"("unit":"l")", QString("l")},   {R"("unit":5)", std::nullopt},    {R"("unit":true)", std::nullopt},
        {R"("unit":["l"])", std::nullopt}, {R"("unit":null)", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unit);
        const auto f = figure(QByteArray(",") + row.unit + R"(,"value":2)");
        ASSERT_TRUE(f);
        EXPECT_EQ(f->unit, row.kept);
        // Dropping an unsuitable unit must not take the number beside it along.
        EXPECT_EQ(f->number, 2.0);
    }
}

// A faulty figure is not skipped: it fails the page even after two good ones. A display of null
// counts as missing, a display of 3 is not turned into text, and an entry that is no object at all
// is refused too.
TEST(BuyerPickDetail, OneFigureWithoutItsRequiredMembersFailsThePage)
{
    const char* goodOnes =
        R"({"key":"a","label":"A","display":"1"},{"key":"b","label":"B","display":"yes","value":true})";
    for (const char* bad :
         {R"({"key":"c","label":"C"})", R"({"key":"c","label":"C","display":null})", R"({"key":"c","display":"3"})",
          R"({"label":"C","display":"3"})", R"({"key":"c","label":"C","display":3})", R"("c")"}) {
        SCOPED_TRACE(bad);
        // The same list without the bad figure decodes, which shows that the bad figure alone
        // causes the failure below.
        EXPECT_TRUE(detail(QByteArray(R"({"figures":[)") + goodOnes + "]}"));
        EXPECT_FALSE(detail(QByteArray(R"({"figures":[)") + goodOnes + "," + bad + "]}"));
    }
}

TEST(BuyerPickDetail, FigureEncodesItsNumberUnderValue)
{
    // The fields are filled by position, in the order key, label, unit, display, number, so
    // reordering the struct would change what these values mean.
    const BuyerPickFigure withNumber{"k", "Size", "l", "1.5 l", 1.5};
    EXPECT_EQ(withNumber.encode(), object(R"({"key":"k","label":"Size","unit":"l","display":"1.5 l","value":1.5})"));
    // An unset unit and number are left out of the JSON instead of being written as null.
    const BuyerPickFigure yesNo{"w", "Waterproof", std::nullopt, "Yes", std::nullopt};
    EXPECT_EQ(yesNo.encode(), object(R"({"key":"w","label":"Waterproof","display":"Yes"})"));
}

TEST(BuyerPickDetail, PageDecodesStrictly)
{
    struct Row {
        const char* input;
        bool decodes;
    };
    // The rows follow a few rules. Null is the same as absent, and unknown members are ignored. A
    // member of the wrong type fails the page, and so does a list entry without a required member,
    // such as a theme with no sign. An empty list of rows is fine, but the block without one is
    // not. Dates are kept as text and never checked, so "whenever" passes where a number fails,
    // and a count has to be whole, so 2.5 fails.
    const Row rows[] = {
        {R"({"owners_pending":null,"detail_pending":null})", true},
        {R"({"owners_pending":"yes"})", false},
        {R"({"detail_pending":1})", false},
        {R"({"against_what_you_had":{"fields":["price"]}})", false},
        {R"({"against_what_you_had":{"rows":[]}})", true},
        {R"({"against_what_you_had":{"rows":[{"name":"Old","status":"kept","figures":{"size":"1 l"}}]}})", true},
        {R"({"against_what_you_had":{"rows":[{"name":"Old","status":"kept","figures":{"size":1}}]}})", false},
        {R"({"against_what_you_had":{"rows":[{"name":"Old","status":"kept","figures":["1 l"]}]}})", false},
        {R"({"against_what_you_had":{"rows":[{"name":"Old"}]}})", false},
        {R"({"owners":{"themes":[{"sign":"+","text":"Quiet"},{"text":"Loud"}]}})", false},
        {R"({"owners":{"themes":[{"sign":"-","text":"Loud","share":0.2}],"count":3}})", true},
        {R"({"owners":{"count":2.5}})", false},
        {R"({"in_your_terms":[{"figure_key":"k"}]})", false},
        {R"({"before_you_buy":{"in_the_box":["Kettle",2]}})", false},
        {R"({"before_you_buy":{"returns_deadline":"not a date","return_days":30}})", true},
        {R"({"offers":[{"store":"Shop"},{"price":"9"}]})", false},
        {R"({"offers_checked_at":1765600000})", false},
        {R"({"offers_checked_at":"whenever","unknown":{"a":1}})", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(detail(row.input).has_value(), row.decodes);
    }

    const auto empty = detail("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, BuyerPickDetail{});
    EXPECT_EQ(empty->encode(), QJsonObject{});
    // Null leaves the flag unset; it must not turn into false, which would be a value of its own.
    EXPECT_FALSE(detail(R"({"owners_pending":null})")->ownersPending.has_value());
    const auto noRows = detail(R"({"against_what_you_had":{"rows":[]}})");
    ASSERT_TRUE(noRows);
    // The block is present with no rows, which differs from a page without the block.
    EXPECT_TRUE(noRows->againstWhatYouHad->rows.isEmpty());
}

TEST(BuyerPickDetail, AFullPageComesBackWhole)
{
    const QJsonObject full = object(R"({"merchant_domain":"shop.test","title":"Kettle","category_label":"Kettles",
        "figures":[{"key":"capacity","label":"Capacity","unit":"l","display":"1.7 l","value":1.7},
                   {"key":"cordless","label":"Cordless","display":"Yes"}],
        "in_your_terms":[{"figure_key":"capacity","text":"Seven cups","belief":"You make tea for two"}],
        "about":"A quiet kettle.",
        "before_you_buy":{"returns":"30 days","return_days":30,"returns_deadline":"2027-01-12","warranty":"2 years",
                          "in_the_box":["Kettle","Base"],"delivery":"Tomorrow"},
        "against_what_you_had":{"fields":["price","capacity"],"rows":[{"name":"Old kettle","status":"returned",
            "merchant":"Shop","price":30,"currency":"USD","purchased_at_ms":1700000000000,"figures":{"capacity":"1 l"}},
            {"name":"Kettle","status":"this"}]},
        "owners":{"count":1200,"rating":4.6,"sources":["Shop"],"themes":[{"sign":"+","text":"Quiet","share":0.4}],
                  "one_line":"Owners like it"},
        "owners_pending":false,"detail_pending":true,
        "offers":[{"store":"Shop","price":39.5,"in_stock":true}],"offers_checked_at":"2026-12-13T06:00:00.250Z"})");
    const auto page = BuyerPickDetail::decode(full);
    ASSERT_TRUE(page);
    // Comparing the encoded page with its source finds any member that was lost, renamed or
    // changed in type on the way.
    EXPECT_EQ(page->encode(), full);
    EXPECT_EQ(page->againstWhatYouHad->rows.at(0).figures->value("capacity"), "1 l");
    // The time comes back character for character, including its milliseconds.
    EXPECT_EQ(page->offersCheckedAt, "2026-12-13T06:00:00.250Z");

    BuyerPickDetail swapped = *page;
    // The order of the figures is part of the page, so swapping two of them makes it a different
    // page.
    std::swap((*swapped.figures)[0], (*swapped.figures)[1]);
    EXPECT_NE(swapped, *page);
}

// Unlike the page's list of figures, a row's figures are matched by key. Giving b before a changes
// nothing, while b going from 2 to 3 makes the rows differ.
TEST(BuyerPickDetail, RowFiguresCompareAsPairsWhateverTheirOrder)
{
    const auto one = BuyerAgainstRow::decode(object(R"({"name":"A","status":"kept","figures":{"a":"1","b":"2"}})"));
    const auto other = BuyerAgainstRow::decode(object(R"({"name":"A","status":"kept","figures":{"b":"2","a":"1"}})"));
    const auto changed = BuyerAgainstRow::decode(object(R"({"name":"A","status":"kept","figures":{"a":"1","b":"3"}})"));
    ASSERT_TRUE(one && other && changed);
    EXPECT_EQ(*one, *other);
    EXPECT_NE(*one, *changed);
}

} // namespace
