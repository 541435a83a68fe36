// The summary and essence cards of the detail sheet: text, chips and flag caption, or the placeholder.
#include "canvas/peer/PeerDetailView.h"

#include "beliefs/Chip.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/SummaryCheckView.h"
#include "flags/TopicChips.h"
#include "foundation/time/AppTimeZone.h"

#include "FakeClock.h"
#include "QtPrinters.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Builds sheets from hand-made relationships at a fixed time and reads the summary and essence
// cards back out of the widget tree. Each table row sets the fields of one relationship, `sheet`
// makes a view from it without client or context, and `shown` reduces one card to a `Shown` that
// is compared whole. The views are never shown on screen, so what is read is what construction
// alone has put there. The app time zone is global state, set and reset by the one test whose
// expected dates depend on it.
const QDateTime kSummaryNow(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC);

// For a UTC time Qt ends this format in "Z", so the zone stays in the text: two days before
// kSummaryNow gives 2026-02-28T06:00:00Z.
QString summaryIso(const QDateTime& t)
{
    return t.toString(Qt::ISODate);
}

// What one summary card shows, read off the rendered sheet.
struct Shown {
    // Empty both when the label is missing and when its text is empty.
    QString text;
    QStringList chips;
    std::optional<QString> caption; // none without a flag control
    QString placeholder;

    // Compares all four members, so a case also fails on something shown that it did not expect,
    // such as a caption beside a placeholder.
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it in failure messages. A missing
// caption prints as "-", which keeps it apart from an empty one.
void PrintTo(const Shown& s, std::ostream* os)
{
    *os << "{" << s.text.toStdString() << " | " << s.chips.join(',').toStdString() << " | "
        << (s.caption ? s.caption->toStdString() : "-") << " | " << s.placeholder.toStdString() << "}";
}

// A sheet showing `r` with no context, at kNow.
std::unique_ptr<PeerDetailView> sheet(const Relationship& r, FeedbackVocabularyStore& vocabulary)
{
    // With a null client the sheet has nothing to load through, so the cards depend on `r` and the
    // fake clock alone.
    PeerDetailView::Services services{nullptr, std::make_shared<FakeClock>(kSummaryNow)};
    // Only the address is kept here, so the caller's store must outlive the returned view.
    services.vocabulary = &vocabulary;
    return std::make_unique<PeerDetailView>(
        r, false, [] {}, std::nullopt, false, false, false, services);
}

// Searches inside the named card only, because both cards use the same object names for their
// labels. A missing card yields an empty `Shown`, which matches no case in the tables, as each
// expects a text or a placeholder.
Shown shown(const PeerDetailView& view, PeerDetailCard which)
{
    const QWidget* card = view.cardsColumn()->findChild<QWidget*>(peerDetailCardName(which));
    Shown out;
    if (!card)
        return out;
    if (const auto* text = card->findChild<QLabel*>(QStringLiteral("peerDetail.summaryText")))
        out.text = text->text();
    if (const auto* chips = card->findChild<TopicChips*>()) {
        for (const Chip* chip : chips->chips())
            out.chips << chip->text();
    }
    // The optional stays unset when there is no check view, so "no flag control" and "control with
    // an empty title" compare as different.
    if (const auto* check = card->findChild<SummaryCheckView*>())
        out.caption = check->titleLabel()->text();
    if (const auto* placeholder = card->findChild<QLabel*>(QStringLiteral("peerDetail.summaryPlaceholder")))
        out.placeholder = placeholder->text();
    return out;
}

TEST(PeerSummaryCards, TextChipsAndCaptionOrPlaceholder)
{
    // Late evening in Los Angeles is the next day in UTC: the frozen day is the zone's.
    setAppTimeZone(QTimeZone("America/Los_Angeles"));
    // The fetch drops its completion, so the vocabulary never arrives and the cards are checked
    // without it.
    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});
    // The leading spaces are deliberate: the value must be recognised as sealed despite them. As a
    // topic it is left out of the chips, and as a summary it gives the placeholder, just as if
    // there were none.
    const QString sealed = QStringLiteral("  kenc:v1:AbC=");
    // A freeze takes the place of the "Last updated" caption and picks a different placeholder.
    // 2025-03-04T03:00:00Z is 19:00 on 3 March in Los Angeles, eight hours behind, hence "Frozen
    // 2025-03-03". A bare day is printed unchanged, and text that is no time leaves the date
    // blank, which is why that caption has two spaces. Topics without a usable summary show no
    // chips.
    const struct {
        const char* name;
        std::optional<QString> summary;
        std::optional<QStringList> topics;
        std::optional<QString> generated;
        std::optional<QString> frozen;
        Shown recent;
    } cases[] = {
        {"frozen with a summary",
         QStringLiteral("Planning the move"),
         QStringList{"move", sealed, "", "Berlin"},
         std::nullopt,
         QStringLiteral("2025-03-04T03:00:00Z"),
         {"Planning the move", {"move", "Berlin"}, QStringLiteral("Frozen 2025-03-03 when they went dormant"), {}}},
        {"frozen on a bare day",
         QStringLiteral("Quiet"),
         std::nullopt,
         std::nullopt,
         QStringLiteral("2025-03-03"),
         {"Quiet", {}, QStringLiteral("Frozen 2025-03-03 when they went dormant"), {}}},
        {"frozen stamp that is no time",
         QStringLiteral("Quiet"),
         std::nullopt,
         std::nullopt,
         QStringLiteral("last spring"),
         {"Quiet", {}, QStringLiteral("Frozen  when they went dormant"), {}}},
        {"frozen without a summary",
         std::nullopt,
         QStringList{"move"},
         std::nullopt,
         QStringLiteral("2025-03-04T03:00:00Z"),
         {{}, {}, std::nullopt, QStringLiteral("No snapshot was captured before dormancy.")}},
        {"no summary, no freeze",
         std::nullopt,
         std::nullopt,
         summaryIso(kSummaryNow.addDays(-2)),
         std::nullopt,
         {{}, {}, std::nullopt, QStringLiteral("No recent activity summary.")}},
        {"empty summary",
         QString(),
         std::nullopt,
         summaryIso(kSummaryNow.addDays(-2)),
         std::nullopt,
         {{}, {}, std::nullopt, QStringLiteral("No recent activity summary.")}},
        {"dated",
         QStringLiteral("Busy week"),
         std::nullopt,
         summaryIso(kSummaryNow.addDays(-2)),
         std::nullopt,
         {"Busy week", {}, QStringLiteral("Last updated 2d ago"), {}}},
        {"spaces only are shown",
         QStringLiteral("   "),
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"   ", {}, QStringLiteral("Last updated Never"), {}}},
        {"sealed",
         sealed,
         QStringList{"move"},
         summaryIso(kSummaryNow.addDays(-2)),
         std::nullopt,
         {{}, {}, std::nullopt, QStringLiteral("No recent activity summary.")}},
    };
    for (const auto& c : cases) {
        // Adds the case's name to any failure below, since the loop reports the same source line
        // for each case.
        SCOPED_TRACE(c.name);
        Relationship r;
        r.peer_id = QStringLiteral("p");
        r.summary_recent = c.summary;
        r.topics_recent = c.topics;
        r.recent_generated_at = c.generated;
        r.recent_frozen_at = c.frozen;
        const auto view = sheet(r, vocabulary);
        EXPECT_EQ(shown(*view, PeerDetailCard::summary), c.recent);
    }
    // Puts the global zone back for tests that run later in this process. The loop uses EXPECT,
    // which carries on after a mismatch, so a failed case does not skip this.
    setAppTimeZone(std::nullopt);
}

TEST(PeerSummaryCards, Essence)
{
    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});
    // There is no freeze column here. A missing stamp and one that can't be parsed both read
    // "Never", while a stamp beside an empty, absent or sealed summary is not shown, because the
    // placeholder replaces the caption.
    const struct {
        const char* name;
        std::optional<QString> summary;
        std::optional<QStringList> topics;
        std::optional<QString> generated;
        Shown essence;
    } cases[] = {
        {"dated",
         QStringLiteral("A builder"),
         QStringList{"wood", "kenc:v1:x"},
         summaryIso(kSummaryNow.addSecs(-3 * 3600)),
         {"A builder", {"wood"}, QStringLiteral("Last updated 3h ago"), {}}},
        {"without a stamp",
         QStringLiteral("A builder"),
         std::nullopt,
         std::nullopt,
         {"A builder", {}, QStringLiteral("Last updated Never"), {}}},
        {"unparsable stamp",
         QStringLiteral("A builder"),
         std::nullopt,
         QStringLiteral("soon"),
         {"A builder", {}, QStringLiteral("Last updated Never"), {}}},
        {"empty",
         QString(),
         QStringList{"wood"},
         summaryIso(kSummaryNow),
         {{}, {}, std::nullopt, QStringLiteral("No lifetime summary yet")}},
        {"absent",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {{}, {}, std::nullopt, QStringLiteral("No lifetime summary yet")}},
        {"sealed",
         QStringLiteral("kenc:v1:zz"),
         std::nullopt,
         summaryIso(kSummaryNow),
         {{}, {}, std::nullopt, QStringLiteral("No lifetime summary yet")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Relationship r;
        r.peer_id = QStringLiteral("p");
        r.summary_essence = c.summary;
        r.topics_essence = c.topics;
        r.essence_generated_at = c.generated;
        const auto view = sheet(r, vocabulary);
        EXPECT_EQ(shown(*view, PeerDetailCard::essence), c.essence);
    }
}

// Both summaries are set because a card without one has no check view, and the chained lookups
// below dereference each result without testing it.
TEST(PeerSummaryCards, EachCheckFlagsItsOwnHalf)
{
    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});
    Relationship r;
    r.peer_id = QStringLiteral("p");
    r.summary_recent = QStringLiteral("Lately");
    r.summary_essence = QStringLiteral("Always");
    const auto view = sheet(r, vocabulary);
    const auto half = [&](PeerDetailCard which) {
        return view->cardsColumn()
            ->findChild<QWidget*>(peerDetailCardName(which))
            ->findChild<SummaryCheckView*>()
            ->half();
    };
    // Checking both cards catches a sheet that gives the two checks the same half, or swaps them.
    EXPECT_EQ(half(PeerDetailCard::summary), SummaryHalf::recent);
    EXPECT_EQ(half(PeerDetailCard::essence), SummaryHalf::essence);
}

// The sheet is a window of its own here: its title names the person, not the program.
TEST(PeerSummaryCards, TheSheetIsTitledWithThePersonsName)
{
    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});
    Relationship r;
    r.peer_id = QStringLiteral("p");
    r.display_name = QStringLiteral("Ada Okafor");
    // The temporary sheet lives until the end of the full expression, long enough for its title to
    // be read and compared.
    EXPECT_EQ(sheet(r, vocabulary)->windowTitle(), QStringLiteral("Ada Okafor"));
}

} // namespace
} // namespace orvane
