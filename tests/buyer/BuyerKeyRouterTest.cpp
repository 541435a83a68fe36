/*
 * Tests how swipes and key presses turn pages, close the buy sheet, go back or close the buyer
 * window. Table-driven tests feed SwipeAccumulator plain deltas, then check how readSwipe turns a
 * QWheelEvent into the values the accumulator takes. The rest run a BuyerKeyRouter on a buyer
 * window with a fake scheduler, either by calling its handlers directly or by installing it as an
 * application event filter, so that events take the window system's path. Results are read from
 * the surface model and from the captured page events, which onPage() clears after opening a
 * product page.
 */
#include "BuyerWindowFixture.h"

#include "buyer/BuyerKeyRouter.h"

#include "FakeScheduler.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWheelEvent>

#include <ostream>

namespace orvane {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the type's own
// namespace; inside the unnamed namespace below it would be missed and a failure would fall back
// to the default output.
inline void PrintTo(const SwipeAccumulator::Answer& answer, std::ostream* os)
{
    *os << "(" << answer.d << ", " << (answer.p ? "true" : "false") << ")";
}

// The phase prints as its number. The fields come in the order of the initialisers in
// SwipeReadingTest, so a failure can be compared with its row by position.
inline void PrintTo(const SwipeReading& r, std::ostream* os)
{
    *os << "phase " << int(r.phase) << " momentum " << r.momentum << " inverted " << r.inverted << " dx " << r.dx
        << " dy " << r.dy << " burst " << r.burst;
}

namespace {

using namespace testing;
using namespace std::chrono_literals;
using Screen = BuyerSurfaceModel::Screen;
using Answer = SwipeAccumulator::Answer;

// --- The accumulator ---

struct Feed {
    SwipePhase phase;
    double dx;
    double dy;
    // Comes last so that rows may leave it out; feed() takes it second, and run() does the
    // reordering.
    bool momentum = false;
};

// Feeds the events in order; the answers, in order.
QList<Answer> run(SwipeAccumulator& swipe, const QList<Feed>& feeds, bool inverted = true)
{
    QList<Answer> answers;
    // One accumulator takes the whole list, so an answer depends on the events before it, and a
    // second run() on the same accumulator goes on from the state the first one left.
    for (const Feed& f : feeds)
        answers.append(swipe.feed(f.phase, f.momentum, inverted, f.dx, f.dy));
    return answers;
}

constexpr Answer kPass{0, true};
constexpr Answer kSwallow{1, true};
constexpr Answer kNext{1, false};
constexpr Answer kPrevious{-1, false};

// A gesture turns once its summed horizontal delta reaches 60 in either direction. In the first
// row the sum runs -20, -50, -90, so the third event turns, and the -200 after it is swallowed
// because the gesture has already fired. Two steps of 30 make exactly 60 and turn, while -20 and
// -39 stop at -59 and do not.
TEST(SwipeAccumulatorTest, EachGestureTurnsAtMostOnePageAlongItsFirstAxis)
{
    using P = SwipePhase;
    struct Row {
        const char* name;
        QList<Feed> feeds;
        QList<Answer> answers;
        bool inverted = true;
    };
    // The first delta that is not zero fixes the axis, and horizontal needs dx to be larger than
    // dy in size: -15 against 15 is vertical, so the later -100 is handed on. After a vertical
    // gesture has ended, a momentum delta of -50 is handed on as well, though in an ordinary event
    // it would start a horizontal swipe. With inverted false the sign flips, so 30 and 30 turn to
    // the next page.
    const QList<Row> rows = {
        {"a long horizontal swipe turns once",
         {{P::began, -20, 0}, {P::changed, -30, 2}, {P::changed, -40, 0}, {P::changed, -200, 0}, {P::ended, 0, 0}},
         {kSwallow, kSwallow, kNext, kSwallow, kSwallow}},
        {"the other way turns back", {{P::began, 30, 1}, {P::changed, 30, 0}}, {kSwallow, kPrevious}},
        {"not inverted reads the deltas the other way",
         {{P::began, 30, 1}, {P::changed, 30, 0}},
         {kSwallow, kNext},
         false},
        {"short of the threshold swallows and turns nothing",
         {{P::began, -20, 0}, {P::changed, -39, 0}, {P::ended, 0, 0}},
         {kSwallow, kSwallow, kSwallow}},
        {"a vertical start is never taken, even when it turns sideways",
         {{P::began, 0, -10}, {P::changed, -200, 0}, {P::changed, -200, 0}, {P::ended, 0, 0}},
         {kPass, kPass, kPass, kPass}},
        {"equal first deltas count as vertical", {{P::began, -15, 15}, {P::changed, -100, 0}}, {kPass, kPass}},
        {"zero deltas leave the axis open", {{P::began, 0, 0}, {P::changed, -70, 5}}, {kPass, kNext}},
        {"momentum after a horizontal swipe is swallowed",
         {{P::began, -70, 0}, {P::ended, 0, 0}, {P::changed, -50, 0, true}, {P::changed, -50, 0, true}},
         {kNext, kSwallow, kSwallow, kSwallow}},
        {"momentum after a vertical scroll is handed on",
         {{P::began, 0, 30}, {P::ended, 0, 0}, {P::changed, -50, 0, true}},
         {kPass, kPass, kPass}},
        {"a plain wheel is handed on, even inside a swipe",
         {{P::none, -100, 0}, {P::began, -10, 0}, {P::none, -100, 0}},
         {kPass, kSwallow, kPass}},
        {"a new gesture turns again",
         {{P::began, -70, 0}, {P::ended, 0, 0}, {P::began, -70, 0}},
         {kNext, kSwallow, kNext}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh accumulator, so no axis, total or fired flag carries over from the
        // row before.
        SwipeAccumulator swipe;
        EXPECT_EQ(run(swipe, row.feeds, row.inverted), row.answers);
    }
}

// An end zeroes the total and clears fired but leaves a horizontal axis standing, which is how the
// momentum that follows can still be swallowed. A vertical axis is forgotten, and momentum without
// an axis is handed on.
TEST(SwipeAccumulatorTest, AnEndResetsTheTotalAndKeepsTheAxis)
{
    SwipeAccumulator swipe;
    // -70 is past the turning distance, so both the total and the fired flag have something to
    // lose at the end. The -5 that comes with the end must not stay in the total either.
    run(swipe, {{SwipePhase::began, -70, 0}, {SwipePhase::ended, -5, 0}});
    EXPECT_EQ(swipe.total, 0);
    EXPECT_FALSE(swipe.fired);
    EXPECT_EQ(swipe.horizontal, true);
    // Without a new begin the same axis goes on counting from nothing.
    EXPECT_EQ(run(swipe, {{SwipePhase::changed, 0, -90}}), (QList<Answer>{kSwallow}));
    // The vertical -90 before this added nothing, so -60 alone brings the total to exactly the
    // turning distance.
    EXPECT_EQ(run(swipe, {{SwipePhase::changed, -60, 0}}), (QList<Answer>{kNext}));

    // An end of a vertical gesture forgets the axis.
    run(swipe, {{SwipePhase::began, 0, 20}, {SwipePhase::ended, 0, 0}});
    EXPECT_EQ(swipe.horizontal, std::nullopt);
}

// --- Wheel events as the accumulator reads them ---

QWheelEvent wheel(Qt::ScrollPhase phase, QPoint pixels, QPoint angle = {}, bool inverted = false)
{
    // Both positions are one fixed point. inverted is false unless given, the opposite of run()'s
    // default, so tests that mean natural scrolling pass true themselves.
    return QWheelEvent(QPointF(400, 300), QPointF(400, 300), pixels, angle, Qt::NoButton, Qt::NoModifier, phase,
                       inverted);
}

// The pixel deltas and the inverted flag come through unchanged; applying the sign is left to the
// accumulator. Angle deltas do not count as movement: the plain wheel's 120 gives dx and dy 0 with
// phase none. Pixels without a phase read as changed with burst set, since no begin or end will
// mark that gesture.
TEST(SwipeReadingTest, QtPhasesMapToSwipePhasesAndPixelsToDeltas)
{
    using P = SwipePhase;
    struct Row {
        const char* name;
        QWheelEvent event;
        SwipeReading reading;
    };
    const Row rows[] = {
        {"begin", wheel(Qt::ScrollBegin, {-12, 3}), {P::began, false, false, -12, 3, false}},
        {"update, inverted", wheel(Qt::ScrollUpdate, {5, -7}, {}, true), {P::changed, false, true, 5, -7, false}},
        {"end", wheel(Qt::ScrollEnd, {}), {P::ended, false, false, 0, 0, false}},
        {"momentum", wheel(Qt::ScrollMomentum, {-40, 0}), {P::changed, true, false, -40, 0, false}},
        {"plain wheel", wheel(Qt::NoScrollPhase, {}, {0, 120}), {P::none, false, false, 0, 0, false}},
        {"touchpad without phases", wheel(Qt::NoScrollPhase, {-9, 1}), {P::changed, false, false, -9, 1, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readSwipe(row.event), row.reading);
    }
}

// --- The router on an offscreen buyer window ---

class BuyerKeyRouterTest : public BuyerWindowFixture {
protected:
    // Shared with the router, whose burst gap passes when a test advances this clock, without real
    // waiting.
    std::shared_ptr<FakeScheduler> swipeTime = std::make_shared<FakeScheduler>();
    std::unique_ptr<BuyerKeyRouter> router;
    // Owned by the buyer window as its child, so the pointer is good only while that window
    // exists.
    QLineEdit* chatInput = nullptr;

    void SetUp() override
    {
        BuyerWindowFixture::SetUp();
        // The lambda looks controller up at each call instead of keeping a pointer, so the router
        // follows whatever the fixture holds at that moment.
        router = std::make_unique<BuyerKeyRouter>([this] { return controller.get(); }, swipeTime);
        openReady();
        // Stands in for the chat column's input.
        chatInput = new QLineEdit(controller->window());
        chatInput->show();
    }

    void TearDown() override
    {
        // The router goes first, because its lambda reads the fixture's controller, which must
        // still be there for as long as the router may ask for it.
        router.reset();
        BuyerWindowFixture::TearDown();
    }

    // The id must name a pick the model holds, because the result of pick() is dereferenced at
    // once. Clearing captured last drops anything that opening the page recorded, so pageVias()
    // sees just the turns that follow.
    void onPage(const QString& id)
    {
        shown().open(*shown().pick(id));
        captured.clear();
    }

    // Holds one entry per captured page event, "key" or "swipe" in these tests; an empty list
    // means that no page turn was recorded.
    QStringList pageVias() const { return eventValues(QStringLiteral("commerce_buyer_page"), QStringLiteral("via")); }

    // Delivers a scroll event to the buyer window's content; true when the router consumed it.
    bool scroll(QWheelEvent event) { return router->handleScroll(view(), &event) == nullptr; }
};

// The rows show which check wins. With the sheet open, a plain Escape closes it even from a text
// field, and arrows are handed on. Without it, a focused text field keeps its Escape and arrows.
// After that, the product page takes Escape as back and the arrows as page turns. Shift, Control,
// Alt and Meta hand the key on, while the keypad flag, which macOS sets on arrow keys, is ignored.
TEST_F(BuyerKeyRouterTest, KeysActOnlyWhereTheWindowAsksForThem)
{
    enum class Focus { none, lineEdit, plainText };
    enum class Outcome { handedOn, sheetClosed, back, next, previous };
    struct Row {
        const char* name;
        std::optional<Screen> screen; // none: the product page of the second kettle
        bool sheet;
        Focus focus;
        int key;
        Qt::KeyboardModifiers modifiers;
        Outcome outcome;
    };
    const Row rows[] = {
        {"Escape closes the sheet on the product page",
         std::nullopt,
         true,
         Focus::none,
         Qt::Key_Escape,
         {},
         Outcome::sheetClosed},
        {"Escape closes the sheet on for you, from the chat input",
         Screen::forYou,
         true,
         Focus::lineEdit,
         Qt::Key_Escape,
         {},
         Outcome::sheetClosed},
        {"Escape closes the sheet on all picks",
         Screen::all,
         true,
         Focus::plainText,
         Qt::Key_Escape,
         {},
         Outcome::sheetClosed},
        {"Shift-Escape leaves the sheet", std::nullopt, true, Focus::none, Qt::Key_Escape, Qt::ShiftModifier,
         Outcome::handedOn},
        {"arrows leave the sheet alone", std::nullopt, true, Focus::none, Qt::Key_Right, {}, Outcome::handedOn},
        {"Escape on the product page goes back", std::nullopt, false, Focus::none, Qt::Key_Escape, {}, Outcome::back},
        {"Escape on for you is handed on", Screen::forYou, false, Focus::none, Qt::Key_Escape, {}, Outcome::handedOn},
        {"Escape on all picks is handed on", Screen::all, false, Focus::none, Qt::Key_Escape, {}, Outcome::handedOn},
        {"Right turns to the next pick", std::nullopt, false, Focus::none, Qt::Key_Right, {}, Outcome::next},
        {"Left turns to the previous pick", std::nullopt, false, Focus::none, Qt::Key_Left, {}, Outcome::previous},
        {"the keypad flag is ignored", std::nullopt, false, Focus::none, Qt::Key_Right, Qt::KeypadModifier,
         Outcome::next},
        {"Right in the chat input moves its cursor",
         std::nullopt,
         false,
         Focus::lineEdit,
         Qt::Key_Right,
         {},
         Outcome::handedOn},
        {"Escape in a text view is handed on",
         std::nullopt,
         false,
         Focus::plainText,
         Qt::Key_Escape,
         {},
         Outcome::handedOn},
        {"Right on for you is handed on", Screen::forYou, false, Focus::none, Qt::Key_Right, {}, Outcome::handedOn},
        {"Shift-Right is handed on", std::nullopt, false, Focus::none, Qt::Key_Right, Qt::ShiftModifier,
         Outcome::handedOn},
        {"Control-Right is handed on", std::nullopt, false, Focus::none, Qt::Key_Right, Qt::ControlModifier,
         Outcome::handedOn},
        {"Alt-Left is handed on", std::nullopt, false, Focus::none, Qt::Key_Left, Qt::AltModifier, Outcome::handedOn},
        {"Meta-Left is handed on", std::nullopt, false, Focus::none, Qt::Key_Left, Qt::MetaModifier, Outcome::handedOn},
        {"another key is handed on", std::nullopt, false, Focus::none, Qt::Key_A, {}, Outcome::handedOn},
    };
    auto* plainText = new QPlainTextEdit(controller->window());
    plainText->show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Going through all picks first undoes the last row's screen and makes Screen::all the
        // place Escape returns to. kElectra lies between kHearth and kNordic, so a turn either way
        // has a page to land on.
        shown().show(Screen::all);
        onPage(kElectra);
        if (row.screen)
            shown().show(*row.screen);
        // Set in each row, also to nullopt, so a sheet that an earlier row left open cannot reach
        // this one.
        shown().setBuySheetPickID(row.sheet ? std::optional<QString>(kHearth) : std::nullopt);
        QWidget* receiver = view();
        if (row.focus == Focus::lineEdit)
            receiver = chatInput;
        else if (row.focus == Focus::plainText)
            receiver = plainText;
        receiver->setFocus();
        // The window's own focusWidget() holds even while the window is not active, unlike
        // QApplication's. Without this check a text field row could run with the focus elsewhere.
        ASSERT_EQ(controller->window()->focusWidget(), receiver);
        const Screen before = shown().screen();

        QKeyEvent press(QEvent::KeyPress, row.key, row.modifiers);
        // The handler is called directly, so a handed-on key goes no further and no widget acts on
        // it. A null return marks the key as consumed.
        const bool consumed = router->handleKey(receiver, &press) == nullptr;

        EXPECT_EQ(consumed, row.outcome != Outcome::handedOn);
        EXPECT_EQ(shown().buySheetPickID().has_value(), row.sheet && row.outcome != Outcome::sheetClosed);
        EXPECT_EQ(shown().screen(), row.outcome == Outcome::back ? Screen::all : before);
        const QString selected = row.outcome == Outcome::next       ? kNordic
                                 : row.outcome == Outcome::previous ? kHearth
                                                                    : kElectra;
        EXPECT_EQ(shown().selectedPickID(), selected);
        const bool turned = row.outcome == Outcome::next || row.outcome == Outcome::previous;
        // A turn is recorded once, with "key" as its origin; going back, closing the sheet and
        // handing on record no page event.
        EXPECT_EQ(pageVias(), turned ? QStringList{"key"} : QStringList{});
    }
}

TEST_F(BuyerKeyRouterTest, AnotherWindowOrNoModelGetsItsKeysUntouched)
{
    onPage(kElectra);
    QWidget other;
    other.setObjectName(QStringLiteral("orvane.canvas"));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(router->handleKey(&other, &right), &right);
    // An application filter sees a press first at the QWindow and then at the widget inside it.
    // Acting on both would turn two pages, so the router leaves the QWindow's one alone.
    EXPECT_EQ(router->handleKey(controller->window()->windowHandle(), &right), &right) << "the window system's window";

    // A buyer window whose controller holds no model.
    BuyerWindowController empty(controllerDeps());
    BuyerKeyRouter idle([&empty] { return &empty; }, swipeTime);
    EXPECT_EQ(idle.handleKey(controller->window(), &right), &right);
    // -90 would be enough to turn a page if this controller had a model.
    QWheelEvent swipe = wheel(Qt::ScrollBegin, {-90, 0}, {}, true);
    EXPECT_EQ(idle.handleScroll(view(), &swipe), &swipe);

    EXPECT_EQ(shown().selectedPickID(), kElectra);
    EXPECT_TRUE(captured.isEmpty());
}

// Starts on the first kettle: one turn lands on kElectra, while a press counted both at the
// QWindow and at the widget would land on kNordic.
TEST_F(BuyerKeyRouterTest, OnePressThroughTheWindowSystemTurnsOnePage)
{
    onPage(kHearth);
    qApp->installEventFilter(router.get());
    view()->setFocus();
    QTest::keyClick(controller->window()->windowHandle(), Qt::Key_Right);
    qApp->removeEventFilter(router.get());

    EXPECT_EQ(shown().selectedPickID(), kElectra);
    EXPECT_EQ(pageVias(), QStringList{"key"});
}

// The total runs -30, then -70, which turns the page. The -90, the end and the momentum are
// swallowed without a second turn, which would have led to kNordic.
TEST_F(BuyerKeyRouterTest, ASwipeOnTheProductPageTurnsOnePage)
{
    onPage(kHearth);
    EXPECT_TRUE(scroll(wheel(Qt::ScrollBegin, {-30, 0}, {}, true)));
    EXPECT_TRUE(scroll(wheel(Qt::ScrollUpdate, {-40, 0}, {}, true)));
    EXPECT_TRUE(scroll(wheel(Qt::ScrollUpdate, {-90, 0}, {}, true)));
    EXPECT_TRUE(scroll(wheel(Qt::ScrollEnd, {}, {}, true)));
    EXPECT_TRUE(scroll(wheel(Qt::ScrollMomentum, {-20, 0}, {}, true)));
    EXPECT_FALSE(scroll(wheel(Qt::NoScrollPhase, {}, {0, -120}))) << "a plain wheel scrolls the page";

    EXPECT_EQ(shown().selectedPickID(), kElectra);
    EXPECT_EQ(pageVias(), QStringList{"swipe"});
}

// The first -40 is taken on the product page, and a second would make -80 and turn if counting
// went on. With the sheet or another screen in the way, the router hands the event on and clears
// both total and axis, so half a swipe does not count later.
TEST_F(BuyerKeyRouterTest, ScrollsOffTheProductPageOrUnderTheSheetAreHandedOnAndReset)
{
    struct Row {
        const char* name;
        std::optional<Screen> screen;
        bool sheet;
    };
    const Row rows[] = {
        {"buy sheet open", std::nullopt, true},
        {"for you", Screen::forYou, false},
        {"all picks", Screen::all, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        onPage(kHearth);
        ASSERT_TRUE(scroll(wheel(Qt::ScrollBegin, {-40, 0}, {}, true)));
        ASSERT_EQ(router->swipe().total, -40);
        if (row.screen)
            shown().show(*row.screen);
        shown().setBuySheetPickID(row.sheet ? std::optional<QString>(kHearth) : std::nullopt);

        EXPECT_FALSE(scroll(wheel(Qt::ScrollUpdate, {-40, 0}, {}, true)));
        EXPECT_EQ(router->swipe().total, 0);
        EXPECT_EQ(router->swipe().horizontal, std::nullopt);
        EXPECT_EQ(shown().selectedPickID(), kHearth);
        EXPECT_TRUE(captured.isEmpty());
        // The next row begins with a swipe that has to be taken, which an open sheet would
        // prevent.
        shown().setBuySheetPickID(std::nullopt);
    }
}

TEST_F(BuyerKeyRouterTest, APhaselessTouchpadBurstIsOneGesture)
{
    onPage(kHearth);
    // One long burst, 16 ms apart: one page.
    for (int i = 0; i < 12; ++i) {
        // Steps of -15 reach -60 at the fourth event and turn. All twelve add up to -180, enough
        // for three turns, so ending on kElectra shows that pauses of 16 ms keep them one gesture.
        EXPECT_TRUE(scroll(wheel(Qt::NoScrollPhase, {-15, 0}, {}, true))) << i;
        swipeTime->advance(16ms);
    }
    EXPECT_EQ(shown().selectedPickID(), kElectra);

    // The quiet gap ends it; the next burst is a new gesture.
    swipeTime->advance(BuyerKeyRouter::kBurstGap);
    // Checked before another event arrives, so the reset has to come from the scheduler and not
    // from the next burst.
    EXPECT_EQ(router->swipe().total, 0);
    EXPECT_FALSE(router->swipe().fired);
    // Five steps make -75 and pass the turning distance at the fourth; a dy of 2 is too small to
    // make the axis vertical.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(scroll(wheel(Qt::NoScrollPhase, {-15, 2}, {}, true)));
        swipeTime->advance(16ms);
    }
    EXPECT_EQ(shown().selectedPickID(), kNordic);
    // The gap has to clear the axis too. An end alone keeps a horizontal one, and that would
    // swallow the vertical event that comes next.
    swipeTime->advance(BuyerKeyRouter::kBurstGap);

    // A burst that starts vertical scrolls the page, however sideways it turns.
    EXPECT_FALSE(scroll(wheel(Qt::NoScrollPhase, {0, -15}, {}, true)));
    // No time passes before this event, so it still belongs to the vertical burst; as a burst of
    // its own, -90 would turn the page.
    EXPECT_FALSE(scroll(wheel(Qt::NoScrollPhase, {-90, 0}, {}, true)));
    EXPECT_EQ(shown().selectedPickID(), kNordic);
    EXPECT_EQ(pageVias(), (QStringList{"swipe", "swipe"}));
}

TEST_F(BuyerKeyRouterTest, SwipesThroughTheWindowTurnTheSameWayWithNaturalScrollingOrWithout)
{
    // Natural scrolling reports the deltas the other way round and says so: the fingers' direction decides.
    struct Row {
        const char* name;
        bool inverted;
        int dx;
        QString lands;
    };
    const Row rows[] = {
        {"natural, fingers to the left", true, -90, kNordic},
        {"traditional, fingers to the left", false, 90, kNordic},
        {"natural, fingers to the right", true, 90, kHearth},
        {"traditional, fingers to the right", false, -90, kHearth},
    };
    qApp->installEventFilter(router.get());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        onPage(kElectra);
        QWidget* window = controller->window();
        const QPointF at(window->width() / 2.0, window->height() / 2.0);
        // The begin carries a third of the distance, -30 for -90, too short to turn; the update
        // brings the total to -120 and turns once. The end closes the gesture before the next row.
        for (const auto& [phase, dx] :
             {std::pair{Qt::ScrollBegin, row.dx / 3}, {Qt::ScrollUpdate, row.dx}, {Qt::ScrollEnd, 0}}) {
            QWheelEvent event(at, window->mapToGlobal(at), QPoint(dx, 0), QPoint(), Qt::NoButton, Qt::NoModifier, phase,
                              row.inverted);
            // Sent to the QWindow, so Qt itself passes the event on to the widget under the point
            // and the installed filter sees it on the way.
            QCoreApplication::sendEvent(window->windowHandle(), &event);
        }
        EXPECT_EQ(shown().selectedPickID(), row.lands);
    }
    qApp->removeEventFilter(router.get());
}

// Escape goes to the sheet first, then back from the product page, and then to the window. That
// last step happens outside the router's key handling, which hands Escape on from the picks, as
// KeysActOnlyWhereTheWindowAsksForThem shows. Ctrl+W closes the window from a product page and
// from under an open sheet alike.
TEST_F(BuyerKeyRouterTest, TheWindowClosesWithCtrlWAndWithAnEscapeNothingElseTakes)
{
    enum class After { open, back, sheetClosed, closed };
    struct Row {
        const char* name;
        bool productPage;
        bool sheet;
        int key;
        Qt::KeyboardModifiers modifiers;
        After after;
    };
    const Row rows[] = {
        {"Escape with the buy sheet open closes the sheet", true, true, Qt::Key_Escape, {}, After::sheetClosed},
        {"Escape on the product page goes back", true, false, Qt::Key_Escape, {}, After::back},
        {"Escape on the picks closes the window", false, false, Qt::Key_Escape, {}, After::closed},
        {"Ctrl+W on the product page closes the window", true, false, Qt::Key_W, Qt::ControlModifier, After::closed},
        {"Ctrl+W with the sheet open closes the window", false, true, Qt::Key_W, Qt::ControlModifier, After::closed},
        {"Shift+Escape closes nothing", false, false, Qt::Key_Escape, Qt::ShiftModifier, After::open},
    };
    qApp->installEventFilter(router.get());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row that closed the window may leave none behind, so the next one opens it again;
        // otherwise the rows share one window.
        if (!controller->window())
            openReady();
        shown().show(Screen::all);
        if (row.productPage)
            onPage(kElectra);
        shown().setBuySheetPickID(row.sheet ? std::optional<QString>(kHearth) : std::nullopt);
        QWidget* window = controller->window();
        window->show();
        window->activateWindow();
        // Activation is asynchronous and keyboard focus depends on it, so the key press waits for
        // it.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
        view()->setFocus();
        const bool sheetBefore = row.sheet;

        QTest::keyClick(window->windowHandle(), Qt::Key(row.key), row.modifiers);
        QCoreApplication::processEvents();

        // A closed window may be gone or just hidden; both count as closed.
        const bool open = controller->window() && controller->window()->isVisible();
        EXPECT_EQ(open, row.after != After::closed);
        if (!open) {
            // Lets pending deletions finish before the next row asks for the window. The checks
            // below are skipped, as they read a model that closing may have taken away.
            drainDeletes();
            continue;
        }
        EXPECT_EQ(shown().buySheetPickID().has_value(), sheetBefore && row.after != After::sheetClosed);
        // Going back and starting on the picks both end on Screen::all, while closing the sheet
        // over a product page must leave that page up.
        EXPECT_EQ(shown().screen() == Screen::all, row.after == After::back || !row.productPage);
    }
    qApp->removeEventFilter(router.get());
}

} // namespace
} // namespace orvane
