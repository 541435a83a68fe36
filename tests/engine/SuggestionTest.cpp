/*
 * Checks how a suggestion passes between JSON and its decoded form, and which objects the decoder
 * refuses. Both tests start from one object with the six required keys and vary a copy of it, so a
 * failure points at the key that was added, removed or changed.
 */
#include "engine/Suggestion.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

const QJsonObject kRequiredOnly{{"id", "s-1"},           {"group_id", "g-1"}, {"action_type", "purchase_product"},
                                {"target_app", "email"}, {"score", 0.5},      {"context", "ctx"}};

TEST(EngineSuggestion, SixRequiredKeysDecodeAndEncodeBackToExactlyThose)
{
    const auto s = Suggestion::decode(kRequiredOnly);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->text || s->searchUrl || s->type || s->personName || s->platform || s->ageDescription || s->dueTs
                 || s->dueDate || s->actionUrl || s->createdAtMs || s->expiresAtMs || s->longevityTier);
    // Comparing whole objects also shows that absent optionals are left out, not written as null.
    EXPECT_EQ(s->encode(), kRequiredOnly);

    for (const QString& key : kRequiredOnly.keys()) {
        QJsonObject missing = kRequiredOnly;
        missing.remove(key);
        EXPECT_FALSE(Suggestion::decode(missing)) << key.toStdString();
    }
}

TEST(EngineSuggestion, OptionalsTakeNullButNotAWrongType)
{
    QJsonObject full = kRequiredOnly;
    full.insert("text", "t");
    full.insert("due_ts", 1733011200);
    // This value needs more than 32 bits, so a field narrowed to int would fail both comparisons
    // below.
    full.insert("created_at_ms", 1733011200123LL);
    full.insert("longevity_tier", "short");
    const auto s = Suggestion::decode(full);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->createdAtMs, 1733011200123LL);
    EXPECT_EQ(s->encode(), full);

    QJsonObject nulls = kRequiredOnly;
    nulls.insert("due_date", QJsonValue::Null);
    nulls.insert("expires_at_ms", QJsonValue::Null);
    EXPECT_TRUE(Suggestion::decode(nulls));

    QJsonObject wrong = kRequiredOnly;
    // One mistyped optional refuses the whole object; it is not dropped as if absent.
    wrong.insert("due_ts", "soon");
    EXPECT_FALSE(Suggestion::decode(wrong));
}

} // namespace
