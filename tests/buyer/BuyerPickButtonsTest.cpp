/*
 * Checks the widgets and helpers that present a single pick: the button that sets it aside with
 * its popover of reasons, the rows of reasons, the row of facts and the look of the capsule
 * buttons. The popover tests click real widgets against a model from the fixture and watch the
 * model's changed signal, its input and the pending refine requests. The other tests need no
 * model: they call the helper functions for text runs and looks directly, or build a widget and
 * read its children. Widths are read after the widget is shown and pending events are processed,
 * because the layout sets them then.
 */
#include "buyer/BuyerCapsuleButton.h"
#include "buyer/BuyerFactsRow.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerNotThisButton.h"
#include "buyer/BuyerReasonRows.h"
#include "buyer/BuyerSurfaceModel.h"
#include "uikit/ControlStates.h"

#include "BuyerSurfaceTurns.h"

#include <QApplication>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;

// Builds the ways a brand can be missing: no product at all, a product whose brand is unset, and a
// product whose brand is an empty string.
CommerceBuyerPick branded(const std::optional<QString>& brand, bool withProduct = true)
{
    CommerceBuyerPick pick;
    pick.candidateId = QStringLiteral("p1");
    if (withProduct) {
        pick.product = CommerceBuyerPickProduct{};
        pick.product->title = QStringLiteral("Pour Kettle");
        pick.product->brand = brand;
    }
    return pick;
}

QStringList texts(const QList<BuyerNotThisChoice>& choices)
{
    QStringList out;
    for (const BuyerNotThisChoice& choice : choices)
        out << choice.text;
    return out;
}

// The popover's pills, in order: the reasons, then "Something else…".
QList<BuyerCapsuleButton*> popoverPills(const BuyerNotThisButton& button)
{
    return button.popover() ? button.popover()->findChildren<BuyerCapsuleButton*>() : QList<BuyerCapsuleButton*>{};
}

// Null when the popover is gone or no pill has exactly this text.
BuyerCapsuleButton* pillNamed(const BuyerNotThisButton& button, const QString& text)
{
    for (BuyerCapsuleButton* pill : popoverPills(button)) {
        if (pill->text() == text)
            return pill;
    }
    return nullptr;
}

// With a brand, its reason sits between the other two and names the brand. A missing product, an
// unset brand and an empty brand all leave the same two reasons, so an empty brand never yields a
// bare "Not ".
TEST(BuyerNotThisReasons, TheBrandButtonOnlyForAProductWithABrand)
{
    EXPECT_EQ(texts(notThisReasons(branded(QStringLiteral("Nordic")))),
              (QStringList{"Too pricey", "Not Nordic", "Just not this one"}));
    EXPECT_EQ(notThisReasons(branded(QStringLiteral("Nordic"))).at(1).reason, NotThisReason::brand);
    const QStringList plain{"Too pricey", "Just not this one"};
    EXPECT_EQ(texts(notThisReasons(branded(std::nullopt, false))), plain);
    EXPECT_EQ(texts(notThisReasons(branded(std::nullopt))), plain);
    EXPECT_EQ(texts(notThisReasons(branded(QString()))), plain);

    // The brand is left out along with its space when it is empty. A pick without a product still
    // gives a valid prefix, just with nothing between "the " and the colon.
    EXPECT_EQ(somethingElseInput(branded(QString())), QStringLiteral("Not the Pour Kettle: "));
    EXPECT_EQ(somethingElseInput(CommerceBuyerPick{}), QStringLiteral("Not the : "));
}

class BuyerNotThisButtonTest : public BuyerSurfaceTurnsFixture {
protected:
    // Clicks only when the popover is closed, so it can be called in either state. A failed ASSERT
    // in here returns from this helper alone; the calling test carries on.
    void open(BuyerNotThisButton& button)
    {
        if (!button.isOpen())
            QTest::mouseClick(&button, Qt::LeftButton);
        ASSERT_TRUE(button.isOpen());
        ASSERT_TRUE(button.popover() && button.popover()->isVisible());
    }
};

// Covers the order of work on a click: the popover closes first, then the model changes. The
// listener notes whether the button still counted as open at the first changed signal, which is
// the moment other widgets would react. The three reasons set the pick aside and post one refine
// request; "Something else…" only prepares the chat input.
TEST_F(BuyerNotThisButtonTest, EveryPopoverButtonClosesThePopoverBeforeItActs)
{
    const QStringList pills{"Too pricey", "Not Nordic", "Just not this one", "Something else…"};
    for (const QString& text : pills) {
        SCOPED_TRACE(text.toStdString());
        ready();
        // Closed chat and half-typed text give the last pill something to change: it has to open
        // the chat and replace the text rather than add to it.
        surface->setChatOpen(false);
        surface->setInput(QStringLiteral("half typed"));
        const int focus = surface->focusRequest();
        BuyerNotThisButton button(surface.get(), pickOf(withPicks, kNordic), 44);
        button.show();
        open(button);
        ASSERT_EQ(popoverPills(button).size(), 4);
        std::optional<bool> openAtFirstChange;
        // Connected after the popover is open, so the first signal noted comes from the pill. With
        // the button as context the connection ends when the button is destroyed; the lambda
        // refers to locals of this round, and the model outlives them in the last one.
        QObject::connect(surface.get(), &BuyerSurfaceModel::changed, &button, [&] {
            if (!openAtFirstChange)
                openAtFirstChange = button.isOpen();
        });
        QTest::mouseClick(pillNamed(button, text), Qt::LeftButton);
        EXPECT_FALSE(button.isOpen());
        // Has to hold before the value is read: a pill that changed nothing would leave the
        // optional empty.
        ASSERT_TRUE(openAtFirstChange.has_value());
        EXPECT_FALSE(*openAtFirstChange);
        if (text == pills.last()) {
            EXPECT_EQ(surface->input(), QStringLiteral("Not the Nordic Pour Kettle: "));
            EXPECT_TRUE(surface->chatOpen());
            EXPECT_EQ(surface->focusRequest(), focus + 1);
            EXPECT_EQ(net->pending("POST", kRefinePath), 0);
        } else {
            EXPECT_FALSE(shownIDs().contains(kNordic));
            EXPECT_EQ(net->pending("POST", kRefinePath), 1);
        }
        // The flag drops at once, but the popover itself is expected to be gone only after pending
        // events have run.
        QApplication::processEvents();
        EXPECT_FALSE(button.popover());
    }
}

TEST_F(BuyerNotThisButtonTest, WhileATurnIsSentTheButtonIsDisabledAndAReasonOnlyCloses)
{
    ready();
    QWidget window;
    // The window is the parent and deletes the button, so it is created with new and must not be
    // put on the stack as well.
    auto& button = *new BuyerNotThisButton(surface.get(), pickOf(withPicks, kNordic), 44, &window);
    window.show();
    EXPECT_TRUE(button.isEnabled());
    open(button);
    // The popover is opened before sending because the button is disabled from then on and could
    // not be clicked.
    surface->send(QStringLiteral("which is quietest?"));
    ASSERT_TRUE(surface->isSending());
    EXPECT_FALSE(button.isEnabled());
    // The open popover keeps its buttons; the model ignores the reason.
    BuyerCapsuleButton* pricey = pillNamed(button, QStringLiteral("Too pricey"));
    ASSERT_TRUE(pricey && pricey->isEnabled());
    QTest::mouseClick(pricey, Qt::LeftButton);
    EXPECT_FALSE(button.isOpen());
    // Closing the popover does not mean the reason was taken: the pick is still shown and no
    // second request joins the one from the chat.
    EXPECT_TRUE(shownIDs().contains(kNordic));
    EXPECT_EQ(net->pending("POST", kRefinePath), 1); // the chat turn alone
    EXPECT_EQ(button.accessibleDescription(), QStringLiteral("Sets this pick aside for this search"));
}

TEST_F(BuyerNotThisButtonTest, DismissingThePopoverClearsTheFlag)
{
    ready();
    BuyerNotThisButton button(surface.get(), pickOf(withPicks, kNordic), 44);
    button.show();
    open(button);
    EXPECT_EQ(button.popover()->width(), BuyerNotThisPopover::kWidth);
    // Closes the popover directly instead of through the button. If the flag stayed set, open()
    // would skip its click and then fail on the popover not being visible.
    button.popover()->close();
    EXPECT_FALSE(button.isOpen());
    // A second click opens it again.
    open(button);
}

// --- Reason rows ---

CommerceBuyerPickReason reason(const QString& claim, std::optional<QString> source = std::nullopt)
{
    CommerceBuyerPickReason r;
    r.claim = claim;
    r.sourceLabel = source;
    return r;
}

// Of five reasons the first three are shown in their given order, under one heading whose text is
// stored in capitals. Without reasons even the heading is left out and the height is 0, so the
// widget takes no room in a layout.
TEST(BuyerReasonRows, ShowsTheFirstThreeAndNothingWithoutReasons)
{
    const QList<CommerceBuyerPickReason> five{reason("one"), reason("two"), reason("three"), reason("four"),
                                              reason("five")};
    BuyerReasonRows rows(nullptr, five, QStringLiteral("Why it’s you"));
    QStringList shown;
    for (BuyerRunsText* text : rows.rowTexts())
        shown << text->text();
    EXPECT_EQ(shown, (QStringList{"one", "two", "three"}));
    ASSERT_EQ(rows.findChildren<BuyerMonoLabel*>().size(), 1);
    EXPECT_EQ(rows.findChildren<BuyerMonoLabel*>().first()->text(), QStringLiteral("WHY IT’S YOU"));

    BuyerReasonRows none(nullptr, {}, QStringLiteral("Why it’s you"));
    EXPECT_TRUE(none.findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(none.sizeHint().height(), 0);
}

// A reason becomes one run for the claim and, if it has a source, a second run in smaller, muted
// type. The gap between them is the three spaces at the start of the second run, so a claim
// without a source has no trailing space.
TEST(BuyerReasonRows, AReasonWithoutASourceShowsItsClaimAlone)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-14T12:00:00Z"), Qt::ISODate);
    const QList<BuyerTextRun> bare = reasonRuns(reason(QStringLiteral("Quiet at a boil")), now);
    ASSERT_EQ(bare.size(), 1);
    EXPECT_EQ(bare.first().text, QStringLiteral("Quiet at a boil"));
    EXPECT_EQ(bare.first().color, OVPalette::ink());

    const QList<BuyerTextRun> sourced = reasonRuns(
        reason(QStringLiteral("Quiet at a boil"), QStringLiteral("Your notes")), now);
    ASSERT_EQ(sourced.size(), 2);
    EXPECT_EQ(sourced.at(1).text, QStringLiteral("   Your notes"));
    EXPECT_EQ(sourced.at(1).font, OVFonts::monoSpec(10));
    EXPECT_EQ(sourced.at(1).color, OVPalette::buyerMuted());
}

// A claim from the server, or the user's own search quoted in one, never reorders its wrapped line.
TEST(BuyerReasonRows, WrappedLinesKeepNoDirectionControls)
{
    // The claim holds a right-to-left override and the source a pair of isolate marks. Left in,
    // the override would make "gpj.exe" read as "exe.jpg" on screen. The marks are removed and the
    // letters keep their stored order.
    BuyerReasonRows rows(nullptr,
                         {reason(QStringLiteral("The closest match for \u201cSocks \u202Egpj.exe\u201d"),
                                 QStringLiteral("Your \u2067search\u2069"))},
                         QStringLiteral("Why it’s you"));
    ASSERT_EQ(rows.rowTexts().size(), 1);
    BuyerRunsText* text = rows.rowTexts().first();
    EXPECT_EQ(text->text(), QStringLiteral("The closest match for \u201cSocks gpj.exe\u201d   Your search"));
    // Runs set later go through the same removal as those given to the constructor.
    text->setRuns({{QStringLiteral("\u202Ecba"), OVFonts::sansSpec(12), OVPalette::ink()}});
    EXPECT_EQ(text->text(), QStringLiteral("cba"));
}

// --- Facts row ---

TEST(BuyerFactsRow, OneFactFillsTheRowAndThreeShareItEqually)
{
    const BuyerFact arrives{QStringLiteral("Arrives"), QStringLiteral("Fri, Mar 14"), QString(),
                            BuyerFact::Tone::plain};
    BuyerFactsRow one({arrives});
    // Resized before showing; the cell widths are right only once the events from showing it have
    // been processed.
    one.resize(600, one.sizeHint().height());
    one.show();
    QApplication::processEvents();
    ASSERT_EQ(one.cells().size(), 1);
    EXPECT_TRUE(one.rules().isEmpty());
    EXPECT_EQ(one.cells().first()->width(), 600);
    EXPECT_EQ(one.cells().first()->layout()->contentsMargins().left(), 0);

    BuyerFact store = arrives;
    store.value = QStringLiteral("A very long store name that cannot possibly fit into one third of the row");
    BuyerFactsRow three({arrives, store, arrives});
    // 602 is three cells of 200 plus 2 pixels for the two rules between them. The long store name
    // in the middle must not widen its cell at the cost of its neighbours.
    three.resize(602, three.sizeHint().height());
    three.show();
    QApplication::processEvents();
    ASSERT_EQ(three.cells().size(), 3);
    EXPECT_EQ(three.rules().size(), 2);
    EXPECT_EQ(three.cells().at(0)->width(), 200);
    EXPECT_EQ(three.cells().at(1)->width(), 200);
    EXPECT_EQ(three.cells().at(2)->width(), 200);
    // A cell that follows a rule is inset by 14, whereas the first cell of the single-fact row
    // starts flush at 0.
    EXPECT_EQ(three.cells().at(1)->layout()->contentsMargins().left(), 14);

    EXPECT_TRUE(BuyerFactsRow({}).findChildren<QWidget*>().isEmpty());
}

// A warning colours the value and leaves the sub muted; good does the reverse and colours the sub
// while the value stays in ink. The label is not among the runs, and the sub carries its own gap
// of two leading spaces.
TEST(BuyerFactsRow, ToneColoursTheValueAndTheSub)
{
    struct Row {
        BuyerFact::Tone tone;
        OVColor value;
        OVColor sub;
    };
    const Row rows[] = {
        {BuyerFact::Tone::warning, OVPalette::accent(), OVPalette::buyerMuted()},
        {BuyerFact::Tone::good, OVPalette::ink(), OVPalette::buyerGood()},
        {BuyerFact::Tone::plain, OVPalette::ink(), OVPalette::buyerMuted()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.tone));
        const QList<BuyerTextRun> runs = factRuns(
            {QStringLiteral("Returns"), QStringLiteral("30 days"), QStringLiteral("free"), row.tone});
        ASSERT_EQ(runs.size(), 2);
        EXPECT_EQ(runs.at(0).color, row.value);
        EXPECT_EQ(runs.at(0).font, OVFonts::sansSpec(14));
        EXPECT_EQ(runs.at(1).text, QStringLiteral("  free"));
        EXPECT_EQ(runs.at(1).color, row.sub);
        EXPECT_EQ(runs.at(1).font, OVFonts::sansSpec(12));
    }
    // An empty sub adds no run at all, even for a tone that would colour it.
    EXPECT_EQ(factRuns({QStringLiteral("Returns"), QStringLiteral("30 days"), QString(), BuyerFact::Tone::good}).size(),
              1);
}

TEST(BuyerCapsuleLook, BuyIsFilledWithTheMarkAndTheOthersOutlined)
{
    const BuyerCapsuleLook buy = buyerCapsuleLook(BuyerCapsuleKind::buy, true, false);
    EXPECT_EQ(buy.fill, OVPalette::inkFill());
    EXPECT_EQ(buy.textColor, OVPalette::onInkFill());
    EXPECT_EQ(buy.font, OVFonts::sansSpec(14, FontWeight::semibold));
    // The mark is optional, so it is checked before its colour is read.
    ASSERT_TRUE(buy.mark);
    EXPECT_EQ(buy.mark->dotColor, OVPalette::accent());
    EXPECT_EQ(std::make_pair(buy.leading, buy.trailing), std::make_pair(18.0, 24.0));

    // Both other kinds share one look: no fill, no mark, an outline and the smaller font.
    for (BuyerCapsuleKind kind : {BuyerCapsuleKind::outline, BuyerCapsuleKind::pill}) {
        const BuyerCapsuleLook look = buyerCapsuleLook(kind, true, false);
        EXPECT_FALSE(look.fill);
        EXPECT_FALSE(look.mark);
        EXPECT_EQ(look.stroke, outlineBorder(OVPalette::buyerRule()));
        EXPECT_EQ(look.font, OVFonts::sansSpec(12));
    }
    // Passing false as the second argument dims the button; the looks above were all asked for
    // with true.
    EXPECT_LT(buyerCapsuleLook(BuyerCapsuleKind::outline, false, false).opacity, 1);
}

} // namespace
} // namespace orvane
