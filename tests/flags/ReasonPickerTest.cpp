/*
 * Drives a reason picker on a real, shown page and checks which chips it offers, where they sit,
 * how they look and which picks it reports. PickerHarness builds the picker with a callback that
 * appends to `picks`, so a test clicks a chip or a note-field button and then compares that list.
 * Moving between chips and note field changes the widgets the picker reports, so tests call
 * settle() before reading it again. The later tests call the column, chip-look and text-fitting
 * helpers directly, and check the first two against a live picker as well.
 */
#include "flags/ReasonPicker.h"

#include "engine/FlagReasons.h"
#include "flags/FlagNoteField.h"
#include "uikit/OVButtonStyles.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using Tier = TierFlagReason;

struct Pick {
    Tier reason;
    // The defaulted == compares the optional itself, so a pick without a note differs from one
    // with an empty note.
    std::optional<QString> note;
    bool operator==(const Pick&) const = default;
};

// A tier picker on a shown page of `width`, keeping its own note-field state, recording its picks.
struct PickerHarness {
    QList<Pick> picks;
    std::unique_ptr<QWidget> page = std::make_unique<QWidget>();
    // The page is passed as its parent and owns it, so this pointer is good only while `page`
    // lives.
    ReasonPicker* picker = nullptr;

    PickerHarness(const QList<Tier>& reasons, std::optional<qint64> noteLimit,
                  std::optional<Tier> selected = std::nullopt, int width = 300)
    {
        // The callback holds this harness by address, so a harness must stay where it was built.
        picker = ReasonPicker::make<Tier>(
            reasons, Tier::other, [](Tier r) { return label(r); }, selected, noteLimit, false,
            [this](Tier reason, const std::optional<QString>& note) {
                picks.append({reason, note});
            },
            {}, page.get());
        page->setFixedWidth(width);
        // No layout manages the picker, so its height is taken from heightForWidth() by hand, here
        // and again in settle().
        picker->setGeometry(0, 0, width, picker->heightForWidth(width));
        page->show();
        settle();
    }

    void settle()
    {
        // Deferred deletions are flushed by name because processEvents() does not run them when
        // called outside an event loop. The height is then worked out afresh, as the content may
        // have changed, and the second processEvents() lets that resize take effect.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        picker->resize(page->width(), picker->heightForWidth(page->width()));
        QApplication::processEvents();
    }

    QStringList titles() const
    {
        QStringList titles;
        for (ReasonChip* chip : picker->chips())
            titles.append(chip->text());
        return titles;
    }

    // Gives null when no chip has the title. The tests use the result unchecked, so a title must
    // match the current label exactly, and the catch-all's label depends on the note limit.
    ReasonChip* chip(const QString& title) const
    {
        for (ReasonChip* chip : picker->chips()) {
            if (chip->text() == title)
                return chip;
        }
        return nullptr;
    }
};

const QList<Tier> kFullTier = allCases<Tier>();

TEST(ReasonPicker, ChipsFollowTheListWithTheCatchAllLast)
{
    const QStringList ordinary{"Too close", "Too far", "I don't know them", "Just wrong"};
    // `other` moves to the end wherever it is listed, and a note limit changes its label to "Type
    // your own…". A list without `other` gets no catch-all chip, even with a limit of 280.
    const struct {
        const char* why;
        QList<Tier> reasons;
        std::optional<qint64> noteLimit;
        QStringList titles;
    } cases[] = {
        {"full, no note limit", kFullTier, std::nullopt, ordinary + QStringList{"Something else"}},
        {"full, a note limit", kFullTier, 280, ordinary + QStringList{"Type your own\u2026"}},
        {"other listed first", {Tier::other, Tier::tooFar}, std::nullopt, {"Too far", "Something else"}},
        {"no other", {Tier::tooClose, Tier::unspecified}, 280, {"Too close", "Just wrong"}},
        {"nothing offered", {}, 280, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PickerHarness h(c.reasons, c.noteLimit);
        EXPECT_EQ(h.titles(), c.titles);
    }
}

TEST(ReasonPicker, ChipsPickTheirReasonAndTheSelectedOneIsDrawnSo)
{
    PickerHarness h(kFullTier, std::nullopt, Tier::other);
    EXPECT_TRUE(h.chip("Something else")->selected());
    EXPECT_FALSE(h.chip("Too far")->selected());
    QTest::mouseClick(h.chip("Too far"), Qt::LeftButton);
    // This chip is the one selected at construction; clicking it is still reported as a pick.
    QTest::mouseClick(h.chip("Something else"), Qt::LeftButton);
    EXPECT_EQ(h.picks, (QList<Pick>{{Tier::tooFar, std::nullopt}, {Tier::other, std::nullopt}}));
}

TEST(ReasonPicker, TypeYourOwnOpensTheNoteFieldAndBackReturns)
{
    PickerHarness h(kFullTier, 280, Tier::other);
    EXPECT_TRUE(h.chip("Type your own\u2026")->selected()) << "the catch-all chip stands for `other`";
    // With a note limit the catch-all click only opens the field. No pick is recorded until the
    // note is sent, which is why `picks` is still empty after Back.
    QTest::mouseClick(h.chip("Type your own\u2026"), Qt::LeftButton);
    h.settle();
    FlagNoteField* field = h.picker->noteField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(h.picker->chips().isEmpty());
    EXPECT_EQ(field->editor()->placeholderText(), "What's wrong? Say it in your own words");
    EXPECT_EQ(field->cancelButton()->text(), "Back");
    EXPECT_EQ(field->limit(), 280);

    QTest::mouseClick(field->cancelButton(), Qt::LeftButton);
    h.settle();
    EXPECT_EQ(h.picker->noteField(), nullptr);
    EXPECT_EQ(h.titles().size(), 5);
    EXPECT_TRUE(h.picks.isEmpty());

    QTest::mouseClick(h.chip("Type your own\u2026"), Qt::LeftButton);
    h.settle();
    // The picker is asked for its field again, because after Back it no longer reports the one
    // held in `field`.
    ASSERT_NE(h.picker->noteField(), nullptr);
    EXPECT_EQ(h.picker->noteField()->text(), "") << "each opening starts empty";
    // The spaces around the note are there to show that sending trims it.
    h.picker->noteField()->editor()->setPlainText("  met them once  ");
    QTest::mouseClick(h.picker->noteField()->sendButton(), Qt::LeftButton);
    EXPECT_EQ(h.picks, (QList<Pick>{{Tier::other, QString("met them once")}}));
}

TEST(ReasonPicker, TypingWithoutANoteLimitShowsTheChips)
{
    PickerHarness h(kFullTier, std::nullopt);
    // Typing has no visible effect without a limit, but the picker remembers it: the later
    // setState() with a limit of 100 opens the field with no second setTyping().
    h.picker->setTyping(true);
    h.settle();
    EXPECT_EQ(h.picker->noteField(), nullptr);
    EXPECT_EQ(h.titles().last(), "Something else");
    // A limit arriving while typing brings the field up.
    h.picker->setState(reasonValues(kFullTier), std::nullopt, 100);
    h.settle();
    ASSERT_NE(h.picker->noteField(), nullptr);
    EXPECT_EQ(h.picker->noteField()->limit(), 100);
}

TEST(ReasonPicker, ColumnsAreAtLeast96WideAnd6Apart)
{
    // A column takes 96 plus a gap of 6, and the last one needs no gap, so the count is (width +
    // 6) / 102 rounded down, but at least 1. At 300 that is 306 / 102 = 3; at 299 it falls just
    // short and gives 2.
    const struct {
        qreal width;
        int columns;
    } cases[] = {{300, 3}, {299, 2}, {198, 2}, {197, 1}, {96, 1}, {0, 1}, {408, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(adaptiveColumnCount(c.width), c.columns);
    }
    // The gaps come off first and the rest is shared: (300 - 2 * 6) / 3 = 96 and (299 - 6) / 2 =
    // 146.5.
    EXPECT_DOUBLE_EQ(adaptiveColumnWidth(300), 96);
    EXPECT_DOUBLE_EQ(adaptiveColumnWidth(299), 146.5);

    // Five chips at 300: three on the first row, each filling its cell, the next row 6 below.
    PickerHarness h(kFullTier, std::nullopt);
    const QList<ReasonChip*> chips = h.picker->chips();
    ASSERT_EQ(chips.size(), 5);
    const QRect first = chips[0]->geometry();
    EXPECT_EQ(first.width(), 96);
    EXPECT_EQ(chips[1]->geometry().left(), 102);
    // The third chip starts at 2 * 102 = 204. QRect::right() is the last pixel inside, so 204 + 96
    // - 1 = 299.
    EXPECT_EQ(chips[2]->geometry().right(), 299);
    EXPECT_EQ(chips[2]->y(), first.y());
    EXPECT_EQ(chips[3]->geometry().topLeft(), QPoint(first.x(), first.bottom() + 1 + 6));
    EXPECT_EQ(h.picker->height(), 2 * first.height() + 6);
}

TEST(ReasonChipStyle, LooksBySelectionAndPress)
{
    // Selection outranks the press: a selected chip looks the same either way, and on an
    // unselected one the press changes just the fill.
    const struct {
        bool selected, pressed;
        OVColor text, fill, outline;
    } cases[] = {
        {false, false, OVPalette::inkSecondary(), OVPalette::panel(), OVPalette::rule()},
        {false, true, OVPalette::inkSecondary(), OVPalette::pressedFill(), OVPalette::rule()},
        {true, false, OVPalette::ink(), OVPalette::selectedFill(), OVPalette::ruleStrong()},
        {true, true, OVPalette::ink(), OVPalette::selectedFill(), OVPalette::ruleStrong()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "selected " << c.selected << ", pressed " << c.pressed);
        const ReasonChipLook look = reasonChipLook(c.selected, c.pressed);
        EXPECT_EQ(look.font, OVFonts::sansSpec(11, FontWeight::medium));
        EXPECT_TRUE(look.textColor == c.text);
        EXPECT_TRUE(look.fill == c.fill);
        EXPECT_TRUE(look.outline == c.outline);
        EXPECT_EQ(look.paddingH, 4);
        EXPECT_EQ(look.paddingV, 6);
        EXPECT_EQ(look.radius, 8);
    }

    // Pressing a chip draws it pressed; the whole rectangle takes the press.
    PickerHarness h(kFullTier, std::nullopt);
    ReasonChip* chip = h.chip("Too far");
    // With a corner radius of 8, the point (1, 1) lies outside the rounded outline but inside the
    // widget's rectangle.
    QTest::mousePress(chip, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(chip->currentLook().fill == OVPalette::pressedFill());
    QTest::mouseRelease(chip, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(h.picks.size(), 1);
}

TEST(ReasonChipStyle, TextShrinksTo85PercentBeforeEliding)
{
    const ReasonChipLook look = reasonChipLook(false, false);
    const QString text = QStringLiteral("I don't know them");
    const qreal natural = QFontMetricsF(OVFonts::font(look.font)).horizontalAdvance(text);

    // The horizontal padding of 4 on both sides is taken from the width, so natural + 8 leaves
    // exactly the room the text needs at full size.
    const FittedChipText roomy = fitChipText(look, text, natural + 8);
    EXPECT_EQ(roomy.font.pixelSize(), 11);
    EXPECT_EQ(roomy.text, text);

    // At 95 percent of the room, 11 * 0.95 = 10.45 gives a whole pixel size of 10, where the text
    // still fits uncut.
    const FittedChipText tight = fitChipText(look, text, natural * 0.95 + 8);
    EXPECT_EQ(tight.font.pixelSize(), 10);
    EXPECT_EQ(tight.text, text);

    // A width of 40 leaves 32 for the text. The floor is 11 * 0.85 = 9.35, so 9 would be too
    // small; the size stays at 10 and the text is cut with an ellipsis.
    const FittedChipText narrow = fitChipText(look, text, 40);
    EXPECT_EQ(narrow.font.pixelSize(), 10) << "never below 0.85 of 11";
    EXPECT_TRUE(narrow.text.endsWith(QChar(0x2026)));
}

} // namespace
} // namespace orvane
