// The recommendation row: what it shows for the store's answers, and its "Wrong?" menu.
#include "flags/RecommendRow.h"
#include "flags/BoughtRow.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/FlagNoteField.h"
#include "flags/FlagStore.h"
#include "flags/MarkWrongRow.h"

#include "MenuClick.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

// The spaces around the item text let the tests see trimming. Category and date are unset, so the
// meta line has just the sentiment and the kind.
RecommendItem warning()
{
    RecommendItem r;
    r.id = QStringLiteral("rec-1");
    r.item = QStringLiteral(" Everyday Backpack ");
    r.kind = QStringLiteral("product");
    r.sentiment = QStringLiteral("negative");
    r.reason = QStringLiteral("The zips broke twice");
    r.in_expertise = true;
    return r;
}

// Whether a limit is present decides the wording of the menu's catch-all entry and whether a
// divider precedes it.
FeedbackVocabularies withNoteLimit(std::optional<qint64> limit)
{
    FeedbackVocabularies v;
    v.note_max_length = limit;
    return v;
}

// The row's lines from top to bottom, by name.
QStringList linesOf(const RecommendRow& row)
{
    // The search goes through all descendants, and isVisible() is true only when the ancestors are
    // shown too. The row must therefore be shown and its events processed before this is called,
    // or the list comes back empty.
    QList<QWidget*> lines;
    for (QWidget* w : row.findChildren<QWidget*>()) {
        if (w->objectName().startsWith(u"recommend.") && w->isVisible())
            lines.append(w);
    }
    // Lines may sit inside nested widgets, so positions are mapped to the row before they are
    // compared. Equal heights are ordered left to right, and the stable sort keeps the search
    // order for widgets at the same point.
    std::stable_sort(lines.begin(), lines.end(), [&row](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(&row, QPoint());
        const QPoint pb = b->mapTo(&row, QPoint());
        return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
    });
    QStringList names;
    for (QWidget* w : lines)
        names.append(w->objectName());
    return names;
}

TEST(RecommendRowPresentation, ShowsTheItemAndWhatTheStoreSays)
{
    RecommendItem bare;
    bare.id = QStringLiteral("rec-2");
    // The state holds the item, the flagged reason, its note and whether a refusal is showing. The
    // last two cases use an item with no text, which gives an empty title. Flag and refusal are
    // independent: "made up, refused" shows both the noted label and the refusal. The final set
    // holds the spent reason.
    const struct {
        const char* why;
        RecommendRowState state;
        RecommendRowPresentation shown;
    } cases[] = {
        {"only an id", {bare, std::nullopt, std::nullopt, false}, {}},
        {"a warning in their field",
         {warning(), std::nullopt, std::nullopt, false},
         {"Everyday Backpack",
          true,
          QString::fromUtf8("Warns against \u00B7 Product"),
          QString("The zips broke twice"),
          std::nullopt,
          std::nullopt,
          false,
          {}}},
        {"made up, refused",
         {bare, RecommendationFlagReason::madeUp, std::nullopt, true},
         {"",
          false,
          std::nullopt,
          std::nullopt,
          QString("Made up"),
          std::nullopt,
          true,
          {RecommendationFlagReason::madeUp}}},
        {"something else, with a note",
         {bare, RecommendationFlagReason::other, QString("the other shop"), false},
         {"",
          false,
          std::nullopt,
          std::nullopt,
          QString("Something else"),
          QString("the other shop"),
          false,
          {RecommendationFlagReason::other}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(RecommendRowPresentation::of(c.state), c.shown);
    }
}

TEST(RecommendRow, FlaggedAndRefusedRowShowsItsLinesAndSpendsOnlyItsReason)
{
    // The loader never calls its completion, so the vocabulary keeps its starting state until the
    // test applies one. It is declared before the row, as is `picked`, so both outlive the row
    // that refers to them.
    FeedbackVocabularyStore vocabulary{[](FeedbackVocabularyStore::Completion) {}};
    QList<std::pair<RecommendationFlagReason, std::optional<QString>>> picked;
    RecommendItem item = warning();
    item.said_on = QStringLiteral("2024-03-15");
    RecommendRow row(
        {item, RecommendationFlagReason::madeUp, std::nullopt, true},
        [&](RecommendationFlagReason reason, const std::optional<QString>& note) {
            picked.append({reason, note});
        },
        &vocabulary);
    row.resize(420, 300);
    row.show();
    QApplication::processEvents();

    EXPECT_EQ(linesOf(row), (QStringList{"recommend.item", "recommend.badge", "recommend.meta", "recommend.reason",
                                         "recommend.noted", "recommend.rateLimited"}));
    EXPECT_EQ(row.findChild<FlagNotedLine*>("recommend.noted")->text(), QStringLiteral("Noted: Made up"));
    EXPECT_EQ(row.findChild<QLabel*>("recommend.rateLimited")->text(), QString::fromUtf8(kTooManyFlagsText));

    // The menu: the four reasons in order, only the flagged one spent, then the catch-all by the vocabulary.
    const auto entries = [&row] {
        QStringList out;
        for (const MarkWrongMenuEntry& entry : row.markWrongRow()->menu().entries)
            out.append(entry.kind == MarkWrongMenuEntry::Kind::divider
                           ? QStringLiteral("--")
                           : entry.title + (entry.enabled ? "" : " (spent)"));
        return out;
    };
    EXPECT_EQ(entries(), (QStringList{"Someone else said it", "Not a recommendation", "Made up (spent)", "Just wrong",
                                      "Something else"}));
    // Applying a limit of 200 reaches the existing row without a setState(): the catch-all gains a
    // divider and becomes the note entry.
    vocabulary.apply(withNoteLimit(200));
    EXPECT_EQ(entries(), (QStringList{"Someone else said it", "Not a recommendation", "Made up (spent)", "Just wrong",
                                      "--", QString::fromUtf8("Type your own\u2026")}));

    // A pick from the opened menu reaches the owner; a new state updates the same row.
    ASSERT_TRUE(clickMenuEntry(row.markWrongRow()->menuButton(), QStringLiteral("Not a recommendation")));
    EXPECT_EQ(picked, (QList<std::pair<RecommendationFlagReason, std::optional<QString>>>{
                          {RecommendationFlagReason::notARecommendation, std::nullopt}}));
    // The pointer is kept to show that setState() updates the menu row in place instead of
    // building another.
    MarkWrongRow* const kept = row.markWrongRow();
    row.setState({item, RecommendationFlagReason::notARecommendation, std::nullopt, false});
    QApplication::processEvents();
    EXPECT_EQ(row.markWrongRow(), kept);
    // The spent set follows the current state and does not accumulate: the earlier `madeUp` is
    // available again.
    EXPECT_EQ(row.markWrongRow()->spent(), QSet<int>{int(RecommendationFlagReason::notARecommendation)});
    // With the refusal flag now false, the rate-limit line is gone and the noted line is the
    // lowest one left.
    EXPECT_EQ(linesOf(row).last(), QStringLiteral("recommend.noted"));
}

TEST(BoughtRow, ShowsTheProductAndItsDetailLine)
{
    BoughtItem item;
    item.product = QStringLiteral(" Chalk bag ");
    item.brand = QStringLiteral("Black Diamond");
    // A half rounds away from zero, so 24.5 is shown as ~25.
    item.price = 24.5;
    BoughtRow row(item);
    EXPECT_EQ(row.findChild<QLabel*>("bought.product")->text(), QStringLiteral("Chalk bag"));
    EXPECT_EQ(row.findChild<QLabel*>("bought.detail")->text(), QString::fromUtf8("Black Diamond \u00B7 ~25"));

    // The time was never set, so with brand and price gone the detail line has no parts. The label
    // is then not created at all, rather than left empty.
    item.brand.reset();
    item.price.reset();
    EXPECT_EQ(BoughtRow(item).findChild<QLabel*>("bought.detail"), nullptr);
}

} // namespace
} // namespace orvane
