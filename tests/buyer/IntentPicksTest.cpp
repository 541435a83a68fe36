/*
 * Checks how the buyer's intent reply and a ranked candidate travel between JSON and their
 * structs. Decoding gives an optional: one malformed known field, even deep in a list, leaves no
 * value for the whole reply, while unknown keys are passed over. Encoding is compared with the
 * object that was decoded, so a field lost or added on the way shows as a difference.
 */
#include "commerce/CommerceIntentPicks.h"
#include "commerce/CommerceRankedCandidate.h"

#include "JsonText.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(IntentPicks, TheReplyDecodesWholeOrNotAtAll)
{
    struct Row {
        const char* input;
        bool decodes;
    };
    // An absent or null "pending" decodes, but a value of the wrong type doesn't. One bad element
    // sinks the reply: the first pick is fine, yet the second one's rank "1" is a string, so
    // nothing decodes. A note's text may be empty, never null or absent.
    const Row rows[] = {
        {R"({})", true},
        {R"({"pending":null})", true},
        {R"({"pending":1})", false},
        {R"({"web_pending":"yes"})", false},
        {R"({"picks":[{"candidate_id":"a"},{"rank":"1"}]})", false},
        {R"({"picks":{}})", false},
        {R"({"question":"Blue?","question_options":[{"id":"o1","label":"Yes"},{"label":"No"}]})", false},
        {R"({"question_options":[{"id":"o1"}]})", false},
        {R"({"note":{"id":"n1"}})", false},
        {R"({"note":{"id":"n1","text":null}})", false},
        {R"({"note":{"text":"Looking"}})", false},
        {R"({"note":{"id":"n1","text":"Looking","steps":["a",2]}})", false},
        {R"({"note":{"id":"n1","text":""}})", true},
        {R"({"replaces_picks":true,"unknown":{"a":1},"note":{"id":"n1","text":"t","more":1}})", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(CommerceIntentPicks::decode(jsonObject(row.input)).has_value(), row.decodes);
    }

    const auto empty = CommerceIntentPicks::decode(jsonObject("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, CommerceIntentPicks{});
    EXPECT_EQ(empty->encode(), QJsonObject{});
    const auto nullPending = CommerceIntentPicks::decode(jsonObject(R"({"pending":null})"));
    ASSERT_TRUE(nullPending);
    EXPECT_FALSE(nullPending->pending.has_value());
    const auto emptyNote = CommerceIntentPicks::decode(jsonObject(R"({"note":{"id":"n1","text":""}})"));
    // Both optionals are checked before the note's text is read through them.
    ASSERT_TRUE(emptyNote && emptyNote->note);
    EXPECT_EQ(emptyNote->note->text, "");
}

TEST(IntentPicks, EncodingWritesRequiredFieldsAndLeavesAbsentOnesOut)
{
    // The false values and the empty second pick must survive the round trip: false is a value
    // here, not an absence.
    const QJsonObject full = jsonObject(R"({"picks":[{"candidate_id":"a","product":{"title":"Mug"}},{}],"pending":true,
        "web_pending":false,"question":"Blue?","question_options":[{"id":"o1","label":"Yes"}],"search_reply":"None new",
        "note":{"id":"n1","text":"Looking","steps":["shops"],"added":3,"kind":"ban"},"replaces_picks":false})");
    const auto decoded = CommerceIntentPicks::decode(full);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encode(), full);
    EXPECT_EQ(decoded->note->kind, BuyerSearchNote::kKindBan);

    // Required strings are written even when empty, because decoding rejects an object without
    // them.
    EXPECT_EQ(BuyerSearchNote{}.encode(), jsonObject(R"({"id":"","text":""})"));
    EXPECT_EQ(CommerceIntentPicksOption{}.encode(), jsonObject(R"({"id":"","label":""})"));

    CommerceRankedCandidate onlyId;
    onlyId.id = "c1";
    EXPECT_EQ(onlyId.encode(), jsonObject(R"({"id":"c1"})"));
    CommerceRankedCandidate withWhy = onlyId;
    withWhy.why = "cheaper";
    // Equality takes in the optional reason, so two candidates with the same id can differ.
    EXPECT_NE(withWhy, onlyId);
    const auto ranked = CommerceRankedCandidate::decode(
        jsonObject(R"({"id":"c1","label":"Mug","brand":"Acme","price":12.5,"currency":"USD","rank":1,"why":"w"})"));
    ASSERT_TRUE(ranked);
    EXPECT_EQ(
        ranked->encode(),
        jsonObject(R"({"id":"c1","label":"Mug","brand":"Acme","price":12.5,"currency":"USD","rank":1,"why":"w"})"));
    EXPECT_FALSE(CommerceRankedCandidate::decode(jsonObject(R"({"id":null})")));
}

} // namespace
