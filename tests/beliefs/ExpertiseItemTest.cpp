/*
 * Follows an expertise entry from a JSON reply to the row that shows it. Replies are decoded
 * first, then an item's texts and flag key parts are read. ExpertiseRowPresentation::of turns a
 * plain ExpertiseRowState into a value that is compared whole, with no widget involved. The last
 * test builds a real ExpertiseRow and changes it through setState. The tests share only the item()
 * and decode() helpers, so their order does not matter.
 */
#include "graph/ExpertiseItem.h"
#include "beliefs/ExpertiseRow.h"
#include "flags/MarkWrongRow.h"

#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Line = ExpertiseRowPresentation::EvidenceLine;

// The domain is fixed, so "Sourdough" in the expectations below comes from here. An empty evidence
// list leaves the field unset, as a null in a reply does.
ExpertiseItem item(std::optional<QString> level, std::optional<QString> basis, QList<ExpertiseEvidence> evidence = {})
{
    ExpertiseItem made;
    made.id = QStringLiteral("e-1");
    made.domain = QStringLiteral("Sourdough");
    made.level = std::move(level);
    made.basis = std::move(basis);
    if (!evidence.isEmpty())
        made.evidence = std::move(evidence);
    return made;
}

// Text that does not parse becomes an empty object in Qt, so a typo in a literal would look like
// missing fields and let an expected refusal pass for the wrong reason.
json::Decoded<UserExpertiseResponse> decode(const char* json)
{
    return UserExpertiseResponse::decode(QJsonDocument::fromJson(json).object());
}

TEST(ExpertiseItem, RepliesDecodeWholeOrNotAtAll)
{
    EXPECT_FALSE(decode(R"({"status": "ready"})"));
    EXPECT_FALSE(decode(R"({"status": "ready", "items": [{"id": "a"}]})")) << "an item without a domain";
    const auto reply = decode(
        R"({"status": "still warming", "items": [{"id": "a", "domain": "Bread", "evidence": null}]})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, "still warming");
    EXPECT_EQ(reply->generated_at, std::nullopt);
    ASSERT_EQ(reply->items.size(), 1);
    EXPECT_EQ(reply->items.first().evidence, std::nullopt);
    EXPECT_EQ(UserExpertiseResponse::decode(reply->encode()).value(), *reply);
}

TEST(ExpertiseItem, LabelsAndSummaryLines)
{
    // An unrecognised level or basis adds no text, so the first case gives an empty line and not
    // the raw codes. The dot stands only between two parts that both have wording.
    const struct {
        std::optional<QString> level;
        std::optional<QString> basis;
        const char16_t* owner;
        const char16_t* other;
    } cases[] = {
        {QString("Professional"), QString("sailing"), u"", u""},
        {QString("authority"), QString("others_defer"), u"Authority \u00B7 others defer to you",
         u"Authority \u00B7 others defer to them"},
        {QString("practitioner"), QString("works_in"), u"Practitioner \u00B7 you work in it",
         u"Practitioner \u00B7 works in it"},
        {std::nullopt, QString("credential"), u"you hold a credential", u"holds a credential"},
        {QString("enthusiast"), std::nullopt, u"Enthusiast", u"Enthusiast"},
    };
    for (const auto& c : cases) {
        const ExpertiseItem it = item(c.level, c.basis);
        EXPECT_EQ(it.summaryLine(true), QString::fromUtf16(c.owner));
        EXPECT_EQ(it.summaryLine(false), QString::fromUtf16(c.other));
    }

    // The first two codes have titles of their own. The others get spaces for underscores and an
    // upper-case first letter, the rest untouched: "aI_stuff" becomes "AI stuff".
    const struct {
        QString code;
        QString title;
    } titles[] = {
        {"auto", "Cars"},
        {"parenting_family", "Family & parenting"},
        {"pets_animals", "Pets animals"},
        {QString::fromUtf8("élan_vital"), QString::fromUtf8("Élan vital")},
        {"aI_stuff", "AI stuff"},
    };
    for (const auto& t : titles)
        EXPECT_EQ(ExpertiseItem::categoryTitle(t.code), t.title);
}

TEST(ExpertiseItem, KeyPartsFollowTheItemAsShown)
{
    EXPECT_EQ(item(QString("professional"), std::nullopt).flagKeyParts("overstated"),
              (QStringList{"overstated", "Sourdough", "professional", "", ""}));
    // The whitespace entry drops out, which leaves "a" and " b" joined by U+001E. The space before
    // b stays, because the key carries the text untrimmed.
    const ExpertiseItem withEvidence = item(std::nullopt, QString("practice"),
                                            {{"a", std::nullopt}, {"   ", QString("messages")}, {" b", std::nullopt}});
    EXPECT_EQ(withEvidence.flagKeyParts("stale").last(), QString("a") + QChar(0x1E) + " b")
        << "blank entries left out, the others as received";
}

TEST(ExpertiseRowPresentation, ShowsWhatTheStoreSays)
{
    // One entry for each outcome: blank text is dropped, "profile" gets a source label, and the
    // unknown source "diary" keeps its line but shows no source.
    const ExpertiseItem sourced = item(
        std::nullopt, std::nullopt,
        {{"\n ", QString("messages")}, {"Bakes weekly", QString("profile")}, {"Mentioned it", QString("diary")}});
    // Both structs are filled by position. The state gives item, owner, flagged reason, note and
    // rate limit; the expectation gives title, summary, evidence lines, flag text, note, rate
    // limit and spent reasons. Reordering fields in either header shifts these values.
    const struct {
        const char* why;
        ExpertiseRowState state;
        ExpertiseRowPresentation shown;
    } cases[] = {
        {"the owner sees sources",
         {sourced, true, std::nullopt, std::nullopt, false},
         {"Sourdough",
          std::nullopt,
          {Line{"Bakes weekly", QString("Profile")}, Line{"Mentioned it", std::nullopt}},
          std::nullopt,
          std::nullopt,
          false,
          {}}},
        {"another person's row never does",
         {sourced, false, std::nullopt, std::nullopt, false},
         {"Sourdough",
          std::nullopt,
          {Line{"Bakes weekly", std::nullopt}, Line{"Mentioned it", std::nullopt}},
          std::nullopt,
          std::nullopt,
          false,
          {}}},
        {"not about me",
         {item(QString("authority"), std::nullopt), true, ExpertiseFlagReason::notThem, std::nullopt, false},
         {"Sourdough",
          QString("Authority"),
          {},
          QString("Not about me"),
          std::nullopt,
          false,
          {ExpertiseFlagReason::notThem}}},
        {"not about them, with a note",
         {item(std::nullopt, std::nullopt), false, ExpertiseFlagReason::notThem, QString("my sister"), false},
         {"Sourdough",
          std::nullopt,
          {},
          QString("Not about them"),
          QString("my sister"),
          false,
          {ExpertiseFlagReason::notThem}}},
        {"rate-limited without a flag",
         {item(std::nullopt, std::nullopt), true, std::nullopt, std::nullopt, true},
         {"Sourdough", std::nullopt, {}, std::nullopt, std::nullopt, true, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ExpertiseRowPresentation::of(c.state), c.shown);
    }
}

TEST(ExpertiseRow, MenuSpendsOnlyTheShownReasonAndUpdatesInPlace)
{
    ExpertiseRowState state{item(QString("professional"), std::nullopt), true, ExpertiseFlagReason::stale, std::nullopt,
                            false};
    QList<ExpertiseFlagReason> picked;
    ExpertiseRow row(state, [&](ExpertiseFlagReason reason, const std::optional<QString>&) { picked.append(reason); });
    const auto disabled = [&row] {
        QStringList titles;
        for (const MarkWrongMenuEntry& entry : row.markWrongRow()->menu().entries) {
            if (entry.kind == MarkWrongMenuEntry::Kind::reason && !entry.enabled)
                titles.append(entry.title);
        }
        return titles;
    };
    EXPECT_EQ(disabled(), QStringList{"Out of date"});
    EXPECT_FALSE(row.markWrongRow()->menuDisabled());
    EXPECT_EQ(row.markWrongRow()->menu().entries.first().title, "Not about me");

    QWidget* const kept = row.markWrongRow();
    // Moving the flag from stale to overstated must free "Out of date" again, since only the
    // reason now shown is spent. The owner change turns "me" into "them" in the same widget.
    state.flagged = ExpertiseFlagReason::overstated;
    state.owner = false;
    row.setState(state);
    EXPECT_EQ(row.markWrongRow(), kept);
    EXPECT_EQ(disabled(), QStringList{"Overstated"});
    EXPECT_EQ(row.markWrongRow()->menu().entries.first().title, "Not about them");
    // Widgets are found by object name. One noted widget means the second flag replaced the first,
    // and no rate-limit widget exists at all, not even a hidden one.
    EXPECT_EQ(row.findChildren<QWidget*>("expertise.noted").size(), 1);
    EXPECT_EQ(row.findChildren<QWidget*>("expertise.rateLimited").size(), 0);
}

} // namespace
} // namespace orvane
