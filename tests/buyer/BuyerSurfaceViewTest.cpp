/*
 * Checks how the buyer surface turns model state into what is on screen, and clicks and keys back
 * into model state. The width rule, header state, phase panel and page edge are tested directly,
 * without the whole view. The fixture tests join one model without a network to one view: the test
 * changes the model or sends input, then reads the model and the view's child widgets, found by
 * object name. State set before show() is what the first display sees, and helpers that reach into
 * the view need show() first. Transitions are settled before end positions or deletions are
 * checked.
 */
#include "buyer/BuyerSurfaceView.h"
#include "buyer/BuyerBuySheet.h"
#include "buyer/BuyerChatColumn.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerKeyRouter.h"
#include "buyer/BuyerOverviewView.h"
#include "buyer/BuyerProductView.h"
#include "buyer/BuyerSurfaceState.h"
#include "uikit/OVLabel.h"
#include "uikit/SegmentedPill.h"

#include "support/buyer/BuyerFixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;
using Screen = BuyerSurfaceModel::Screen;
using Phase = BuyerSurfaceModel::Phase;

// The order matters: the index gives both the pick's id and its place in a reply. There is one
// title more than the seven picks ready() loads by default, so index 7 serves as a pick the model
// has not been given.
const QStringList kTitles{QStringLiteral("Hearth gooseneck kettle"), QStringLiteral("Electra pour-over kettle"),
                          QStringLiteral("Stagg EKG kettle"),        QStringLiteral("Bonavita variable kettle"),
                          QStringLiteral("Brewista Artisan kettle"), QStringLiteral("Cosori electric kettle"),
                          QStringLiteral("Hario V60 Buono kettle"),  QStringLiteral("Timemore Fish kettle")};

// Takes a zero-based index from 0 to 7 but builds a one-based id: kettle(2) is "k3", the Stagg EKG
// kettle.
CommerceBuyerPick kettle(int i)
{
    CommerceBuyerPick pick;
    pick.candidateId = QStringLiteral("k%1").arg(i + 1);
    // The product has to exist before its title can be written through the arrow.
    pick.product = CommerceBuyerPickProduct{};
    pick.product->title = kTitles.at(i);
    return pick;
}

// Intent "i1" with the first `count` kettles.
CommercePrepareResponse replyWith(int count)
{
    // Starting from the fixture keeps the reply's other fields filled in; just the picks are
    // swapped.
    CommercePrepareResponse reply = prepareFixture(QStringLiteral("with_picks"));
    QList<CommerceBuyerPick> picks;
    for (int i = 0; i < count; ++i)
        picks << kettle(i);
    reply.picks = picks;
    return reply;
}

// --- Narrow rule ---

TEST(BuyerNarrowRule, OnlyAChangeToNarrowClosesTheChat)
{
    // The limit itself still counts as wide, and widths are fractional, so half a unit below 1240
    // is already narrow.
    EXPECT_FALSE(BuyerNarrowRule::isNarrow(1240));
    EXPECT_TRUE(BuyerNarrowRule::isNarrow(1239.5));

    struct Step {
        bool first; // the first display, else a later width
        qreal width;
        bool closes;
        bool wasNarrowAfter;
    };
    // Steps in a row build on each other, because the rule remembers whether the last width was
    // narrow. In the last row 1300 is wide, 1239.5 crosses the limit and closes the chat, and 1240
    // is wide again without reopening it.
    struct Row {
        const char* name;
        QList<Step> steps;
    };
    const Row rows[] = {
        {"narrow at first display", {{true, 1000, true, true}}},
        {"wide at first display", {{true, 1240, false, false}}},
        {"widths before the first display count for nothing", {{false, 900, false, false}, {true, 1300, false, false}}},
        {"narrowing while narrow", {{true, 1000, true, true}, {false, 950, false, true}, {false, 1100, false, true}}},
        {"widening never opens", {{true, 1000, true, true}, {false, 1300, false, false}, {false, 1400, false, false}}},
        {"narrowing after widening",
         {{true, 1300, false, false}, {false, 1239.5, true, true}, {false, 1240, false, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rule for each row, so a remembered width cannot leak from one case into the next.
        BuyerNarrowRule rule;
        for (const Step& step : row.steps) {
            EXPECT_EQ(step.first ? rule.appear(step.width) : rule.resize(step.width), step.closes) << step.width;
            EXPECT_EQ(rule.wasNarrow, step.wasNarrowAfter) << step.width;
        }
    }
}

// --- Header ---

TEST(BuyerHeaderState, ReadsTheModelsCountsSelectionAndSetAside)
{
    using Input = BuyerHeaderState::Input;
    // Leaves the chat, set-aside and sending fields at their defaults; tests that need them set
    // them on the returned value.
    const auto input = [](Screen screen, int count, std::optional<int> selected, Phase phase = Phase::ready()) {
        Input in;
        in.query = QStringLiteral("gooseneck kettle");
        in.phase = phase;
        in.screen = screen;
        in.pickCount = count;
        in.selectedIndex = selected;
        return in;
    };

    struct Back {
        int count;
        const char* label;
    };
    // One pick alone takes the singular; zero takes the plural.
    for (const Back& row : {Back{0, "← All 0 picks"}, Back{1, "← All 1 pick"}, Back{7, "← All 7 picks"}})
        EXPECT_EQ(BuyerHeaderState::make(input(Screen::detail, row.count, 0)).backLabel, row.label);

    // The selected index is zero-based and the label one-based, so index 2 of 7 reads "3 of 7".
    const BuyerHeaderState page = BuyerHeaderState::make(input(Screen::detail, 7, 2));
    EXPECT_EQ(page.variant, BuyerHeaderState::Variant::product);
    EXPECT_EQ(page.position, "3 of 7");
    // Without a selected index there is no position at all, rather than an empty text.
    EXPECT_EQ(BuyerHeaderState::make(input(Screen::detail, 7, std::nullopt)).position, std::nullopt);

    struct Switch {
        const char* name;
        Input in;
        QStringList segments;
        int segment;
    };
    // The loading and failed rows carry seven picks on purpose: the phase alone must hide the
    // switch. In the ready phase, a count of zero hides it too.
    const Switch switches[] = {
        {"loading", input(Screen::forYou, 7, std::nullopt, Phase::loading()), {}, 0},
        {"failed", input(Screen::forYou, 7, std::nullopt, Phase::failed(QStringLiteral("no"))), {}, 0},
        {"no picks", input(Screen::forYou, 0, std::nullopt), {}, 0},
        {"for you", input(Screen::forYou, 7, std::nullopt), {"For you", "All 7"}, 0},
        {"all", input(Screen::all, 7, std::nullopt), {"For you", "All 7"}, 1},
    };
    for (const Switch& row : switches) {
        SCOPED_TRACE(row.name);
        const BuyerHeaderState state = BuyerHeaderState::make(row.in);
        EXPECT_EQ(state.variant, BuyerHeaderState::Variant::list);
        EXPECT_EQ(state.query, "gooseneck kettle");
        EXPECT_EQ(state.segments, row.segments);
        // The chosen segment means nothing when there are no segments, so it is compared just for
        // rows that have them.
        if (!row.segments.isEmpty()) {
            EXPECT_EQ(state.segment, row.segment);
        }
    }

    // The title alone brings up the banner. Sending then disables Undo, so a second change cannot
    // start while the first is on its way.
    Input aside = input(Screen::forYou, 6, std::nullopt);
    EXPECT_EQ(BuyerHeaderState::make(aside).banner, std::nullopt);
    aside.setAsideTitle = QStringLiteral("Stagg EKG kettle");
    EXPECT_EQ(BuyerHeaderState::make(aside).banner, "Set aside the Stagg EKG kettle");
    EXPECT_TRUE(BuyerHeaderState::make(aside).undoEnabled);
    aside.isSending = true;
    EXPECT_FALSE(BuyerHeaderState::make(aside).undoEnabled);

    Input chat = input(Screen::detail, 7, 0);
    chat.chatOpen = true;
    EXPECT_EQ(BuyerHeaderState::make(chat).chatPill, "Hide chat");
    chat.chatOpen = false;
    EXPECT_EQ(BuyerHeaderState::make(chat).chatPill, "Show chat");
}

// --- The view over a model without a network ---

class BuyerSurfaceViewTest : public ::testing::Test {
protected:
    // Declared before the view, so it is destroyed after it: the view holds a pointer to this
    // model. The empty Deps leave it without a network, and changes apply within the call.
    BuyerSurfaceModel model{QStringLiteral("gooseneck kettle"), std::nullopt, BuyerSurfaceModel::Deps{}};
    std::unique_ptr<BuyerSurfaceView> view;

    // The default width lies above the 1240 limit, so the first display leaves the chat as the
    // model has it. Processing events lets the show and the layout happen before a test reads
    // geometry.
    void show(int width = 1400)
    {
        view = std::make_unique<BuyerSurfaceView>(&model);
        view->resize(width, 760);
        view->show();
        QApplication::processEvents();
    }

    void resizeTo(int width)
    {
        view->resize(width, 760);
        QApplication::processEvents();
    }

    // Works before or after show(): before, the view first appears with picks; after, it has to
    // change over from the loading phase.
    void ready(int count = 7) { model.applyPrepare(replyWith(count), false); }

    // Gives null when the view has no child with that name and type, which tests also use to check
    // that a part is absent.
    template <class T = QWidget>
    T* part(const char* name) const
    {
        return view->findChild<T*>(QString::fromLatin1(name));
    }

    // Asks whether the part would show with the view, so the answer does not hang on the window
    // itself being on screen. A missing part counts as not shown.
    bool shown(const char* name) const
    {
        QWidget* w = part(name);
        return w && w->isVisibleTo(view.get());
    }

    // Clicks the middle of the segment's own rectangle, so the test follows the pill's layout
    // instead of fixed coordinates.
    void clickSegment(int index)
    {
        auto* pill = part<SegmentedPill>("buyer.segments");
        ASSERT_NE(pill, nullptr);
        QTest::mouseClick(pill, Qt::LeftButton, {}, pill->segmentRects().at(index).center().toPoint());
    }

    // Waits until the window is active, since key shortcuts depend on the active window.
    void pressBackKeys()
    {
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QTest::keyClick(view.get(), Qt::Key_BracketLeft, Qt::ControlModifier);
    }
};

TEST_F(BuyerSurfaceViewTest, ANarrowWindowDropsTheChatWithoutAnimating)
{
    // The page is opened before the view exists, so the chat is open when the first display at
    // 1000 closes it.
    ready();
    model.open(kettle(2));
    ASSERT_TRUE(model.chatOpen());
    show(1000);

    EXPECT_FALSE(model.chatOpen());
    EXPECT_FALSE(view->chatShown()) << "the product page shows without the chat";
    EXPECT_EQ(view->runningTransitions(), 0);

    // Reopened by hand, the chat stays through more narrowing.
    part<QAbstractButton>("buyer.chatPill")->click();
    view->settleTransitions();
    EXPECT_TRUE(model.chatOpen());
    // From 1000 to 950 the window stays narrow, so there is no change to narrow that would close
    // the chat again.
    resizeTo(950);
    EXPECT_TRUE(model.chatOpen());
    EXPECT_TRUE(view->chatShown());

    // Widening leaves a closed chat closed.
    part<QAbstractButton>("buyer.chatPill")->click();
    view->settleTransitions();
    resizeTo(1300);
    EXPECT_FALSE(model.chatOpen());
    EXPECT_EQ(view->runningTransitions(), 0);

    // The picks screen keeps its chat column at any width.
    resizeTo(1000);
    // The model's chat is still closed here, yet the column shows: chatOpen() decides for the
    // product page, not for the picks screens.
    model.back();
    EXPECT_TRUE(view->chatShown());
}

TEST_F(BuyerSurfaceViewTest, GeometryOfHeaderRuleAndChatColumn)
{
    ready();
    show(1400);
    view->settleTransitions();
    // The heights add up: a header of 48 and a rule of 1 put the main area at 49. Across, the chat
    // box takes 301, one more than its column, and leaves 1099 for the stage. The right edge reads
    // 1399 because QRect::right() is x plus width minus one.
    EXPECT_EQ(part("buyer.header")->height(), 48);
    EXPECT_EQ(part("buyer.rule")->height(), 1);
    EXPECT_EQ(part("buyer.rule")->width(), 1400);
    EXPECT_EQ(view->chatColumn()->width(), 300);
    EXPECT_EQ(part("buyer.chatBox")->width(), 301);
    EXPECT_EQ(part("buyer.chatBox")->geometry().right(), 1399);
    EXPECT_EQ(part("buyer.stage")->width(), 1400 - 301);
    EXPECT_EQ(part("buyer.stage")->y(), 0);
    EXPECT_EQ(part("buyer.main")->y(), 49);
}

TEST_F(BuyerSurfaceViewTest, TheHeaderFollowsTheScreenAndThePicksFound)
{
    ready();
    show();
    // Picks screen: the request and the switch.
    EXPECT_TRUE(shown("buyer.query"));
    EXPECT_FALSE(shown("buyer.back"));
    EXPECT_FALSE(shown("buyer.chatPill"));
    EXPECT_EQ(part<SegmentedPill>("buyer.segments")->options(), (QStringList{"For you", "All 7"}));

    model.open(kettle(2));
    EXPECT_EQ(part<QAbstractButton>("buyer.back")->text(), "← All 7 picks");
    EXPECT_TRUE(shown("buyer.back"));
    EXPECT_TRUE(shown("buyer.chatPill"));
    EXPECT_EQ(part<QAbstractButton>("buyer.chatPill")->text(), "Hide chat");
    // The label holds the position in capitals, while the header state gives it as "3 of 7".
    EXPECT_EQ(part<OVLabel>("buyer.position")->text(), "3 OF 7");
    EXPECT_TRUE(shown("buyer.position"));
    // On the product page the switch does not exist in the view, which is stricter than being
    // hidden.
    EXPECT_EQ(part<SegmentedPill>("buyer.segments"), nullptr);
    auto* page = qobject_cast<BuyerProductView*>(view->screenView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pick().id(), "k3");

    // Known but no longer among the picks: the page shows, without a position.
    model.applyPrepare(replyWith(2), false);
    // The new reply holds k1 and k2, so k3 is now known just from having been opened before.
    model.show(Screen::detail);
    page = qobject_cast<BuyerProductView*>(view->screenView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pick().id(), "k3");
    EXPECT_FALSE(shown("buyer.position"));

    // Neither a pick nor known: an empty area under the back button and the pill.
    model.open(kettle(7));
    // kettle(7) is k8, which was in neither reply, so the model has nothing to show for it.
    EXPECT_EQ(view->screenView(), nullptr);
    EXPECT_TRUE(shown("buyer.back"));
    EXPECT_TRUE(shown("buyer.chatPill"));
    EXPECT_FALSE(shown("buyer.position"));
}

TEST_F(BuyerSurfaceViewTest, BackKeysWorkOnTheProductPageOnly)
{
    ready();
    show();
    // The highlighted section works as a marker: going back clears it, so finding it unchanged
    // proves the keys did nothing.
    model.setHighlightedSection(QStringLiteral("reviews"));
    pressBackKeys();
    EXPECT_EQ(model.screen(), Screen::forYou);
    EXPECT_EQ(model.highlightedSection(), "reviews") << "nothing happens on the picks screen";

    model.show(Screen::all);
    model.open(kettle(1));
    model.setHighlightedSection(QStringLiteral("reviews"));
    // Records each change of screen once, as the signal may also fire when the screen stays the
    // same. A second step back would add a third entry to the list.
    QList<Screen> screens{model.screen()};
    QObject::connect(&model, &BuyerSurfaceModel::changed, view.get(), [&] {
        if (screens.isEmpty() || screens.last() != model.screen())
            screens << model.screen();
    });
    pressBackKeys();
    EXPECT_EQ(model.highlightedSection(), std::nullopt);
    EXPECT_EQ(screens, (QList<Screen>{Screen::detail, Screen::all})) << "one move back";
    EXPECT_GT(view->runningTransitions(), 0) << "back moves over 0.3 s";
}

TEST_F(BuyerSurfaceViewTest, TheChatPillFlipsTheChat)
{
    ready();
    model.open(kettle(0));
    show();
    auto* pill = part<QAbstractButton>("buyer.chatPill");
    QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(2, 2)); // a corner of the capsule takes the click too
    EXPECT_FALSE(model.chatOpen());
    EXPECT_EQ(pill->text(), "Show chat");
    EXPECT_FALSE(view->chatShown());
    QTest::mouseClick(pill, Qt::LeftButton);
    EXPECT_TRUE(model.chatOpen());
    EXPECT_TRUE(view->chatShown());
}

TEST_F(BuyerSurfaceViewTest, TheSwitchShowsTheChosenScreen)
{
    ready();
    show();
    model.setHighlightedSection(QStringLiteral("reviews"));
    clickSegment(1);
    EXPECT_EQ(model.screen(), Screen::all);
    EXPECT_EQ(model.highlightedSection(), std::nullopt);
    EXPECT_EQ(part<SegmentedPill>("buyer.segments")->selection(), 1);
    EXPECT_NE(qobject_cast<BuyerOverviewView*>(view->screenView()), nullptr);

    // Keeping the pointer shows that clicking the segment already chosen leaves the same widget in
    // place instead of building a new one.
    QWidget* overview = view->screenView();
    clickSegment(1);
    EXPECT_EQ(model.screen(), Screen::all);
    EXPECT_EQ(view->screenView(), overview);
    EXPECT_EQ(part<SegmentedPill>("buyer.segments")->selection(), 1);

    // The switch shows the model's screen, whatever it was last clicked to.
    model.show(Screen::forYou);
    EXPECT_EQ(part<SegmentedPill>("buyer.segments")->selection(), 0);
    EXPECT_NE(qobject_cast<BuyerForYouView*>(view->screenView()), nullptr);
}

TEST_F(BuyerSurfaceViewTest, TheBannerBringsBackTheSetAsidePick)
{
    ready();
    show();
    EXPECT_FALSE(shown("buyer.banner"));
    // With no network the set-aside is not left sending, so Undo is enabled at once, and the count
    // in the switch drops from 7 to 6.
    model.notThis(kettle(2), NotThisReason::skip);
    ASSERT_TRUE(shown("buyer.banner"));
    EXPECT_TRUE(part<QAbstractButton>("buyer.undo")->isEnabled());
    EXPECT_EQ(part<SegmentedPill>("buyer.segments")->options(), (QStringList{"For you", "All 6"}));

    part<QAbstractButton>("buyer.undo")->click();
    EXPECT_EQ(model.setAside(), std::nullopt);
    EXPECT_EQ(model.chat().last().text, "Bring back the Stagg EKG kettle");
    EXPECT_FALSE(shown("buyer.banner"));
}

TEST_F(BuyerSurfaceViewTest, PhasesShowAtOnce)
{
    // No picks have been applied yet, so the model is still loading.
    show();
    EXPECT_EQ(view->phasePanel()->loadingLine()->text(), "Finding the picks for “gooseneck kettle”…");
    EXPECT_TRUE(view->phasePanel()->isVisibleTo(view.get()));
    EXPECT_EQ(view->screenView(), nullptr);

    ready();
    EXPECT_FALSE(view->phasePanel()->isVisibleTo(view.get()));
    EXPECT_NE(qobject_cast<BuyerForYouView*>(view->screenView()), nullptr);
    EXPECT_EQ(view->runningTransitions(), 0);
}

TEST(BuyerPhasePanel, AFailureShowsItsMessageAsItStands)
{
    BuyerPhasePanel panel;
    panel.resize(800, 400);
    // The tags are there to show that the message is not read as rich text: they must appear as
    // typed.
    const QString message = QStringLiteral("<b>Couldn't</b> set up checkout right now.");
    panel.setPhase(Phase::failed(message), QStringLiteral("kettle"));
    EXPECT_EQ(panel.failureLine()->text(), message);
    EXPECT_EQ(panel.failureLine()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(panel.failureLine()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.loadingLine()->isVisibleTo(&panel));
    EXPECT_EQ(panel.failureLine()->width(), 360);

    // A long message keeps every line, centred in the panel.
    panel.setPhase(Phase::failed(message.repeated(4)), QStringLiteral("kettle"));
    // The repeated message must wrap at the fixed width of 360, so the label has to grow to at
    // least three lines without being cut off.
    const QRect line = panel.failureLine()->geometry();
    EXPECT_EQ(line.width(), 360);
    EXPECT_GE(line.height(), panel.failureLine()->heightForWidth(360));
    EXPECT_GE(line.height(), 3 * panel.failureLine()->fontMetrics().height());
    EXPECT_EQ(line.center().x(), panel.rect().center().x());
}

TEST_F(BuyerSurfaceViewTest, AnotherPickReplacesThePageFromTheEdgeOfItsDirection)
{
    ready();
    model.open(kettle(0));
    show();
    view->settleTransitions();
    QPointer<QWidget> first = view->screenView();

    struct Row {
        int turn;
        int entrance; // -1 leading, 1 trailing
    };
    // The rows run on one view, moving from the first pick to the second, back, and forward again,
    // so no turn runs past either end.
    for (const Row& row : {Row{1, 1}, Row{-1, -1}, Row{1, 1}}) {
        SCOPED_TRACE(row.turn);
        QPointer<QWidget> before = view->screenView();
        model.page(row.turn, QStringLiteral("key"));
        ASSERT_NE(view->screenView(), before.data()) << "a new page, not the old one updated";
        EXPECT_EQ(view->lastPageEntrance(), row.entrance);
        // Read before the transition settles, while the new page is still off to one side: a
        // negative x means it comes from the left.
        EXPECT_EQ(view->screenView()->x() < 0 ? -1 : 1, row.entrance);
        view->settleTransitions();
        EXPECT_EQ(view->screenView()->x(), 0);
        // Deferred deletes are not handled by ordinary event processing, so they are sent by hand
        // before the pointer is checked.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(before) << "the old page is gone once it faded";
    }
}

TEST(BuyerPageEntrance, BelowOneEntersFromTheLeadingEdge)
{
    // Zero counts as the leading edge, together with the negative turns.
    EXPECT_EQ(buyerPageEntranceEdge(-1), -1);
    EXPECT_EQ(buyerPageEntranceEdge(0), -1);
    EXPECT_EQ(buyerPageEntranceEdge(1), 1);
}

TEST_F(BuyerSurfaceViewTest, TheBuySheetShowsOnlyForAPickFound)
{
    ready();
    show();
    // An id that matches no pick opens nothing, so setting the id alone is not enough for a sheet.
    model.setBuySheetPickID(QStringLiteral("nowhere"));
    EXPECT_EQ(view->buySheet(), nullptr);

    model.setBuySheetPickID(QStringLiteral("k2"));
    ASSERT_NE(view->buySheet(), nullptr);
    EXPECT_EQ(view->buySheet()->pick().id(), "k2");
    EXPECT_EQ(view->buySheet()->geometry(), view->rect());
    EXPECT_GT(view->runningTransitions(), 0) << "the sheet fades in";

    // The view gives up the sheet at once, but the widget lives on while it fades. This pointer
    // follows it until the deferred delete has run.
    QPointer<BuyerBuySheet> sheet = view->buySheet();
    model.setBuySheetPickID(std::nullopt);
    EXPECT_EQ(view->buySheet(), nullptr);
    view->settleTransitions();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
}

TEST(BuyerSurfaceViewRouter, ViewsShownOneAfterTheOtherInstallTheRouterOnce)
{
    BuyerSurfaceModel model(QStringLiteral("kettle"), std::nullopt, BuyerSurfaceModel::Deps{});
    // The first view is destroyed before the second is made, and each is shown twice. The count
    // must stay at one through all of it, or a key press could be handled more than once.
    for (int i = 0; i < 2; ++i) {
        BuyerSurfaceView view(&model);
        view.show();
        view.hide();
        view.show();
        EXPECT_EQ(BuyerKeyRouter::installations(), 1);
    }
}

} // namespace
} // namespace orvane
