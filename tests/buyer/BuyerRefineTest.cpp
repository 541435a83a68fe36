/*
 * Checks that a refine reply's JSON is either decoded completely or refused, and that what was
 * decoded can be written back as the same JSON. The test text goes through jsonObject() to
 * BuyerRefineResponse::decode(), which returns an empty optional on refusal, and encode() takes an
 * accepted reply the other way. The later tests pin two distinctions that a careless change would
 * lose: an empty object against an absent one, and an action type against the same word in other
 * capitals.
 */
#include "commerce/BuyerRefineResponse.h"

#include "JsonText.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(BuyerRefine, TheReplyDecodesWholeOrNotAtAll)
{
    struct Row {
        const char* input;
        bool decodes;
    };
    // A wrong type in one nested value refuses the whole reply, as with a price_delta of "-2" in
    // quotes. Null counts as absent for searching and reply, but action and its type must have
    // real values. Unknown keys are ignored, even when their value is an array.
    const Row rows[] = {
        {R"({"action":{"type":"none"}})", true},
        {R"({})", false},
        {R"({"action":null})", false},
        {R"({"action":{}})", false},
        {R"({"action":{"type":null}})", false},
        {R"({"action":{"type":7}})", false},
        {R"({"action":{"type":"question","text":"Which?","options":[{"label":"A"},{"id":"b"}]}})", false},
        {R"({"action":{"type":"question","options":[{"label":"A"},{"label":"B"}]}})", true},
        {R"({"action":{"type":"rerank"},"picks":[{"candidate_id":"a"},{"rank":"2"}]})", false},
        {R"({"action":{"type":"rerank"},"ranked_candidates":[{"id":"a"},{"label":"no id"}]})", false},
        {R"({"action":{"type":"rerank"},"ranked_candidates":[{"id":"a"}],"pick_ids":["a"]})", true},
        {R"({"action":{"type":"none"},"searching":"true"})", false},
        {R"({"action":{"type":"none"},"searching":null,"reply":null})", true},
        {R"({"action":{"type":"none","max_price":"80"}})", false},
        {R"({"action":{"type":"none"},"constraints":{"exclude_brands":["A",1]}})", false},
        {R"({"action":{"type":"none"},"changes":{"price_delta":"-2"}})", false},
        {R"({"action":{"type":"none","extra":1},"unknown":[1,2]})", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(BuyerRefineResponse::decode(jsonObject(row.input)).has_value(), row.decodes);
    }
}

TEST(BuyerRefine, EncodingGivesBackTheKeysThatCameIn)
{
    const QJsonObject smallest = jsonObject(R"({"action":{"type":"none"}})");
    const auto small = BuyerRefineResponse::decode(smallest);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->encode(), smallest);

    // Both no_budget values and searching are false here, so an encoder that left out false values
    // would fail the comparison.
    const QJsonObject full = jsonObject(R"({"action":{"type":"question","order":["a","b"],"exclude_brand":"X",
        "include_brand":"Y","max_price":120,"no_budget":false,"row":"a","text":"Which one?","section":"owners",
        "query":"a kettle","options":[{"label":"A"},{"label":"B"}]},"reply":"Here you go","page_change":"Reordered",
        "pick_ids":["b","a"],"ranked_candidates":[{"id":"a","label":"Mug"}],
        "changes":{"added":["b"],"removed":["c"],"price_delta":-2.5,"currency":"USD"},
        "constraints":{"budget_max":100,"no_budget":false,"currency":"USD","exclude_brands":["X"]},
        "picks":[{"candidate_id":"b","product":{"title":"Cup"}}],"searching":false,"steps":["Looked again"]})");
    const auto decoded = BuyerRefineResponse::decode(full);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encode(), full);
    EXPECT_EQ(decoded->action.maxPrice, 120);
    EXPECT_EQ(decoded->action.options->at(1).label, "B");
    EXPECT_EQ(decoded->constraints->excludeBrands, QStringList{"X"});

    // Dropping one nested list must make the copies unequal, so the comparison has to reach inside
    // the optional changes.
    BuyerRefineResponse otherChanges = *decoded;
    otherChanges.changes->removed.reset();
    EXPECT_NE(otherChanges, *decoded);
}

TEST(BuyerRefine, EmptyConstraintsArePresentAndDifferFromNone)
{
    const auto empty = BuyerRefineResponse::decode(jsonObject(R"({"action":{"type":"none"},"constraints":{}})"));
    const auto none = BuyerRefineResponse::decode(jsonObject(R"({"action":{"type":"none"}})"));
    ASSERT_TRUE(empty && none);
    ASSERT_TRUE(empty->constraints.has_value());
    // An empty object decodes to a value with nothing set, and encode() has to write it back as {}
    // instead of dropping the key.
    EXPECT_EQ(*empty->constraints, BuyerRefineConstraints{});
    EXPECT_FALSE(none->constraints.has_value());
    EXPECT_NE(*empty, *none);
    EXPECT_EQ(empty->encode(), jsonObject(R"({"action":{"type":"none"},"constraints":{}})"));
}

TEST(BuyerRefine, ActionTypesAreComparedExactly)
{
    // The same order as words below, since the loop compares the two by index; a constant added to
    // one must be added to the other.
    const QLatin1StringView known[] = {BuyerRefineActionType::kQuestion, BuyerRefineActionType::kNone,
                                       BuyerRefineActionType::kRerank,   BuyerRefineActionType::kHighlight,
                                       BuyerRefineActionType::kAnswer,   BuyerRefineActionType::kNewAsk};
    const QStringList words = {"question", "none", "rerank", "highlight", "answer", "new_ask"};
    for (qsizetype i = 0; i < words.size(); ++i)
        EXPECT_EQ(known[i], words[i]);

    // An unfamiliar type is no decoding error: it is kept as sent and simply equals none of the
    // constants.
    const auto capital = BuyerRefineResponse::decode(jsonObject(R"({"action":{"type":"Rerank"}})"));
    ASSERT_TRUE(capital);
    EXPECT_EQ(capital->action.type, "Rerank");
    for (QLatin1StringView type : known)
        EXPECT_NE(capital->action.type, type);
}

} // namespace
