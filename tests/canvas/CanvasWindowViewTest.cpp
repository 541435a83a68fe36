/*
 * Runs a real CanvasWindowView over fake models and checks how it reacts to state changes,
 * replies, window activation, clicks and keys. A test usually shows the view, lets events run,
 * answers the pending relationships request and then reads back the view's slots, their inputs and
 * the request counts. That order matters, because the view sends its first request on appearing
 * and has no people until the reply. The last test wires in the shared CanvasState instead, since
 * the key router acts on that one.
 */
#include "canvas/CanvasWindowView.h"
#include "beliefs/FactsPage.h"
#include "canvas/CanvasKeyRouter.h"
#include "canvas/CanvasStateTrace.h"
#include "canvas/NetworkScoreCard.h"
#include "canvas/field/CanvasFieldView.h"
#include "canvas/world/CanvasFirstRunView.h"
#include "uikit/AvatarView.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/OVHoverRow.h"

#include "FakeCanvasWindowModels.h"
#include "FakePipeline.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "graph/Relationship.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Without a name the id doubles as the display name. The channel is fixed, which is why a sheet's
// selection later reads "b|imessage".
Relationship person(const QString& id, const QString& name = {})
{
    Relationship r;
    r.peer_id = id;
    r.channel = QStringLiteral("imessage");
    r.display_name = name.isEmpty() ? id : name;
    return r;
}

// The window over its own models, at the ideal size.
struct Window : FakeCanvasWindowModels {
    // A member of the derived struct, so it is destroyed before the models in the base that it was
    // built on.
    std::unique_ptr<CanvasWindowView> view;

    Window()
    {
        view = std::make_unique<CanvasWindowView>(models());
        view->resize(1280, 780);
    }

    // Answers the latest relationships request with `rows`.
    void answer(const QList<Relationship>& rows)
    {
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_FALSE(graph.fetches.isEmpty());
        // The callback leaves the list before it runs, so a request is answered once and one made
        // during the reply stays pending for the next answer.
        graph.fetches.takeLast()(rows);
        QCoreApplication::processEvents();
    }

    // Runs what is already queued and does not wait for time to pass, so eased opacities need
    // waitUntil instead.
    void settle() { QCoreApplication::processEvents(); }
};

TEST(CanvasWindowView, PaletteActionsChangeTheSharedStateInOrder)
{
    Window w;
    // Starting on the facts page makes the return to the canvas a real change that the trace can
    // record.
    w.state.showFacts();
    w.state.setPaletteOpen(true);
    w.state.setSearchQuery(QStringLiteral("an"));
    {
        test::CanvasStateTrace trace(w.state);
        w.view->pickFromPalette(person(QStringLiteral("p1")));
        // Comparing the whole list pins the order and also fails on an extra or repeated change.
        EXPECT_EQ(trace.changes,
                  (QStringList{"pinnedPersonId=p1", "content=canvas", "paletteOpen=false", "searchQuery="}));
    }
    w.state.setPaletteOpen(true);
    w.state.setSearchQuery(QStringLiteral("an"));
    test::CanvasStateTrace trace(w.state);
    w.view->closePalette();
    // Closing without a pick leaves the pin and the content alone, so just two changes appear.
    EXPECT_EQ(trace.changes, (QStringList{"paletteOpen=false", "searchQuery="}));
}

TEST(CanvasWindowView, ByIDKeepsTheFirstOfTwoDuplicates)
{
    // Three rows with two ids give two entries. A plain overwriting insert would leave "Second"
    // under "a".
    const auto index = FoldedPeople::indexByPeer({person(QStringLiteral("a"), QStringLiteral("First")),
                                                  person(QStringLiteral("b")),
                                                  person(QStringLiteral("a"), QStringLiteral("Second"))});
    EXPECT_EQ(index.size(), 2);
    EXPECT_EQ(index.value(QStringLiteral("a")).display_name, QStringLiteral("First"));
}

TEST(CanvasWindowView, ReactionsStartAfterAppearingAndNotForTheStartingValues)
{
    Window w;
    // The pin and the sync request are both set before the view is shown. They are starting
    // values, so they must cause neither a co-channel request nor a sync.
    w.state.setPinnedPersonId(QStringLiteral("a"));
    w.state.raiseSyncRequest();
    w.view->show();
    w.settle();
    EXPECT_FALSE(w.graph.model.hasRequestedCoChannels());
    EXPECT_FALSE(w.view->syncing());
    EXPECT_EQ(w.graph.model.relationshipsRequest(), 1) << "appearing asks once";

    // The first reply fills the window's people, one row per person.
    w.answer({person(QStringLiteral("a")), person(QStringLiteral("b"))});
    EXPECT_EQ(w.view->aggregated().size(), 2);
    EXPECT_EQ(w.view->byID().size(), 2);

    // The same two actions now take effect: the new pin asks for co-channels, and the sync request
    // raises the count from 1 to 2.
    w.state.setPinnedPersonId(QStringLiteral("b"));
    EXPECT_TRUE(w.graph.model.hasRequestedCoChannels());
    w.state.raiseSyncRequest();
    EXPECT_TRUE(w.view->syncing());
    EXPECT_EQ(w.graph.model.relationshipsRequest(), 2);
    // The scheduler is moved by hand. Syncing ends after these 1200 ms although the second request
    // has had no reply.
    w.scheduler->advance(1200ms);
    EXPECT_FALSE(w.view->syncing());
}

TEST(CanvasWindowView, OnlyItsOwnWindowBecomingKeyRefreshesAndClosingStopsTheTick)
{
    // Declared before w so that it is destroyed after it. The view is then deleted by its
    // unique_ptr and leaves its parent; in the other order the parent would delete it first and
    // the pointer would delete it again.
    QWidget window;
    window.setObjectName(QStringLiteral("orvane.canvas"));
    Window w;
    w.view->setParent(&window);
    QWidget other;
    other.setObjectName(QStringLiteral("orvane.settings"));
    window.show();
    other.show();
    w.settle();
    ASSERT_EQ(w.graph.model.relationshipsRequest(), 1);
    ASSERT_TRUE(w.view->refresher().ticking());
    // Answered: a refresh asked while it was under way would wait for it.
    w.answer({person(QStringLiteral("a"))});
    w.settle();

    // The minute passes before either activation, so both happen at the same fake time and the
    // window is the only difference between no refresh and a second request.
    w.clock->advance(60s);
    QApplication::setActiveWindow(&other);
    w.settle();
    EXPECT_EQ(w.graph.model.relationshipsRequest(), 1);
    QApplication::setActiveWindow(&window);
    w.settle();
    EXPECT_EQ(w.graph.model.relationshipsRequest(), 2);

    // The view still exists after the close, so the tick has to stop on closing and cannot rely on
    // the destructor.
    window.close();
    EXPECT_FALSE(w.view->refresher().ticking());
}

TEST(CanvasWindowView, RendersTheLayoutOfItsModels)
{
    Window w;
    w.view->show();
    w.settle();
    // No people, loading: the full first-run view and the spinner.
    EXPECT_NE(qobject_cast<CanvasFirstRunView*>(w.view->cornerCard()), nullptr);
    EXPECT_TRUE(w.view->spinner()->isVisible());
    EXPECT_TRUE(w.view->fieldSlot()->inputs().field.firstRun);

    // People, not ready: the compact card; ready: the score card.
    w.answer({person(QStringLiteral("a"))});
    w.settle();
    EXPECT_FALSE(w.view->spinner()->isVisible());
    // Found inside the corner card this time, whereas in the full first run the card itself is the
    // CanvasFirstRunView.
    EXPECT_NE(w.view->cornerCard()->findChild<CanvasFirstRunView*>(), nullptr);
    // Readiness alone swaps the card; no further reply is given.
    w.makeReady();
    w.settle();
    EXPECT_NE(w.view->cornerCard()->findChild<NetworkScoreCard*>(), nullptr);
    EXPECT_TRUE(w.view->cornerCard()->isVisible());
    EXPECT_FALSE(w.view->fieldSlot()->inputs().field.firstRun);

    // The open palette dims the panel, the card and the pills, and the pills take no mouse.
    w.state.setPaletteOpen(true);
    w.state.setSearchQuery(QStringLiteral("a"));
    w.settle();
    ASSERT_NE(w.view->paletteSlot(), nullptr);
    EXPECT_TRUE(w.view->paletteSlot()->isVisible());
    // The dimming eases in.
    for (QWidget* dimmed : {static_cast<QWidget*>(w.view->rightPanelSlot()), w.view->cornerCard(),
                            static_cast<QWidget*>(w.view->lensPillSlot())}) {
        // The wait ends early once the value is reached. If two seconds run out, the check after
        // it reports the opacity actually drawn.
        waitUntil([&] { return drawnOpacity(dimmed) == 0.35; }, 2s);
        EXPECT_DOUBLE_EQ(drawnOpacity(dimmed), 0.35) << qPrintable(dimmed->objectName());
    }
    EXPECT_TRUE(w.view->lensPillSlot()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The query "a" matches the one person loaded, and that id has to travel from the search to
    // the field.
    EXPECT_EQ(w.view->fieldSlot()->inputs().field.highlightedIds, QSet<QString>{QStringLiteral("a")});
    w.view->closePalette();
    w.settle();
    waitUntil([&] { return drawnOpacity(w.view->rightPanelSlot()) == 1.0; }, 2s);
    EXPECT_DOUBLE_EQ(drawnOpacity(w.view->rightPanelSlot()), 1.0);

    // The right panel goes on the facts page.
    w.state.showFacts();
    w.settle();
    EXPECT_FALSE(w.view->rightPanelSlot()->isVisible());
    // After all these changes, what was last rendered must equal the layout worked out from the
    // current state.
    EXPECT_EQ(w.view->rendered(), w.view->layout());
}

TEST(CanvasWindowView, HandsItsViewsTheirInputsAndActions)
{
    Window w;
    w.view->show();
    w.settle();
    w.answer({person(QStringLiteral("a")), person(QStringLiteral("b"))});
    w.settle();

    EXPECT_EQ(w.view->fieldSlot()->inputs().field.relationships().size(), 2);
    EXPECT_EQ(w.view->rightPanelSlot()->inputs().byID.size(), 2);
    EXPECT_EQ(w.view->lensPillSlot()->inputs().counts.total, 2);
    // The band reports the pills' height with their bottom padding.
    EXPECT_EQ(w.view->lensBand(), w.view->lensPillSlot()->height() + 16);
    // The field receives the same figure as its bottom inset, so a change in the pills' height has
    // to reach both.
    EXPECT_EQ(w.view->fieldSlot()->inputs().field.bottomInset, w.view->lensBand());

    EXPECT_EQ(w.view->paletteSlot(), nullptr) << "no palette while it is closed";
    // The callbacks are called directly, as the child views would call them. No events run in
    // between, so the palette has to exist as soon as onFind returns.
    w.view->rightPanelSlot()->inputs().onFind();
    EXPECT_TRUE(w.state.paletteOpen());
    ASSERT_NE(w.view->paletteSlot(), nullptr);
    EXPECT_EQ(w.view->paletteSlot()->inputs().relationships.size(), 2);
    w.view->lensPillSlot()->inputs().setLens(CanvasLens::fading);
    EXPECT_EQ(w.state.lens(), CanvasLens::fading);
    w.view->fieldSlot()->inputs().onPin(QStringLiteral("b"));
    EXPECT_EQ(w.state.pinnedPersonId(), QStringLiteral("b"));
    w.view->buyBarSlot()->inputs().onSubmit(QStringLiteral("oat milk"));
    EXPECT_EQ(w.searches, QStringList{"oat milk/toolbar"});

    // Signed out, the avatar names no one: not the computer's user, whose account is not there.
    auto* avatar = w.view->findChild<AvatarView*>(QStringLiteral("canvas.avatar"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->name(), std::nullopt);
    EXPECT_EQ(avatar->toolTip(), QStringLiteral("Not signed in"));
}

TEST(CanvasWindowView, EachOpeningBuildsAFreshPaletteUnderTheToolbarThatClosesOnAPick)
{
    Window w;
    w.view->show();
    w.settle();
    w.answer(
        {person(QStringLiteral("a"), QStringLiteral("Ann A")), person(QStringLiteral("b"), QStringLiteral("Ann B"))});
    // "ann" matches both people, which gives the palette two rows to move between and click.
    w.state.setSearchQuery(QStringLiteral("ann"));
    w.state.setPaletteOpen(true);
    w.settle();
    // A QPointer turns null when its object is deleted, so the deletion can be checked below
    // without a dangling pointer.
    QPointer<CommandPaletteView> first = w.view->paletteSlot();
    ASSERT_NE(first, nullptr);
    // The card is 520 wide and ends 10 short of the right edge of a 1280 window, so its left edge
    // is at 750.
    EXPECT_EQ(first->geometry().topLeft(), QPoint(1280 - 10 - 520, 56));
    EXPECT_EQ(first->width(), 520);
    // Beside the card the window takes the clicks.
    EXPECT_FALSE(first->isAncestorOf(w.view->childAt(first->x() - 20, first->y() + 20)));
    // Moves the selection off row 0, so that finding 0 in the second palette shows it did not
    // inherit this one's selection.
    first->moveSelection(1);

    w.view->closePalette();
    w.settle();
    // processEvents called outside an event loop leaves deferred deletes queued, so they are sent
    // explicitly before checking that the palette is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.view->paletteSlot(), nullptr);
    EXPECT_EQ(first, nullptr) << "a closed palette goes with its state";
    // Closing cleared the query, so it is set again to get the same two rows.
    w.state.setSearchQuery(QStringLiteral("ann"));
    w.state.setPaletteOpen(true);
    w.settle();
    CommandPaletteView* second = w.view->paletteSlot();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->model().selection(), 0);
    ASSERT_EQ(second->rows().size(), 2);

    // A click on a row pins that person and closes the palette, whose row is still handling the click.
    QTest::mouseClick(second->rows()[1], Qt::LeftButton);
    w.settle();
    EXPECT_EQ(w.state.pinnedPersonId(), QStringLiteral("b"));
    EXPECT_FALSE(w.state.paletteOpen());
    EXPECT_EQ(w.state.searchQuery(), QString());
    EXPECT_EQ(w.view->paletteSlot(), nullptr);
}

TEST(CanvasWindowView, OneSheetPerPersonAndTheWindowManagersCloseClearsTheSelection)
{
    Window w;
    w.view->show();
    w.settle();
    const Relationship a = person(QStringLiteral("a"));
    w.view->openPeer(a, false);
    QDialog* first = w.view->sheet();
    ASSERT_NE(first, nullptr);
    w.view->openPeer(a, true);
    EXPECT_EQ(w.view->sheet(), first) << "the same person keeps the sheet";
    // Passing true on the second call must reach the sheet that is already open; reusing it may
    // not drop the flag.
    EXPECT_TRUE(w.view->sheet()->beginTypingTier());

    w.view->openPeer(person(QStringLiteral("b")), false);
    QDialog* second = w.view->sheet();
    // The first pointer is compared but not dereferenced, as nothing here keeps the replaced sheet
    // alive.
    EXPECT_NE(second, first) << "another person replaces it";
    ASSERT_TRUE(w.view->selected());
    EXPECT_EQ(w.view->selected()->id(), QStringLiteral("b|imessage"));

    second->close(); // as the window manager does
    w.settle();
    EXPECT_FALSE(w.view->selected());
    EXPECT_EQ(w.view->sheet(), nullptr);

    // Reopens the person whose sheet was just closed: a selection left behind could pass for a
    // sheet still open.
    w.view->openPeer(person(QStringLiteral("b")), false);
    ASSERT_NE(w.view->sheet(), nullptr);
    EXPECT_TRUE(w.view->sheet()->isVisible());
    w.view->sheet()->doneButton()->click();
    EXPECT_FALSE(w.view->selected());
}

TEST(CanvasWindowView, CtrlTwoShowsTheFactsPageInItsScrollAreaOnTheWindowsEngine)
{
    TempHome home;
    CanvasKeyRouter::install();
    // The shared state outlives a single test. It is reset here as well as at the end, because a
    // failed ASSERT leaves the test before the last line.
    CanvasState::shared().reset();
    FakeCanvasWindowModels models;
    // Declared after the models and before the view, so the view is destroyed first, then this,
    // and the engine it uses last.
    FakePipeline net(models.engine);
    CanvasWindowView::Models wiring = models.models();
    // The key router acts on the shared state of the window named as the application names it.
    wiring.state = &CanvasState::shared();
    CanvasWindowView view(wiring);
    view.setObjectName(QStringLiteral("orvane.canvas"));
    view.resize(1280, 780);
    view.show();
    view.activateWindow();
    // Activation may arrive later through the event loop, and the test goes no further until the
    // view is the active window.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &view; }));
    const QString beliefs = QStringLiteral("/api/v1/commerce/beliefs");
    EXPECT_TRUE(net.calls("GET", beliefs).isEmpty()) << "the page loads when it comes on screen, not before";

    // Sent to the window handle and not to a widget, so the shortcut has to work without the test
    // choosing a receiver.
    QTest::keyClick(view.windowHandle(), Qt::Key_2, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(CanvasState::shared().content(), CanvasState::Content::facts);
    FactsPage* page = view.factsPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    // Compares addresses: the page must use the window's own engine and flag store, not copies.
    // That is also why its request shows up in net.
    EXPECT_EQ(&page->model().engine(), &models.engine);
    EXPECT_EQ(&page->model().store(), &models.factFlags);
    QScrollArea* area = nullptr;
    // Climbs the parents because a QScrollArea puts its widget inside a viewport, so the page's
    // direct parent is not the area itself.
    for (QWidget* up = page->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(net.calls("GET", beliefs).size(), 1);

    // Its beliefs view pins its bar to that scroll area.
    ASSERT_TRUE(
        net.answer("GET", beliefs, 200,
                   QJsonObject{{"ready", true},
                               {"beliefs", QJsonArray{QJsonObject{{"belief_key", "a"}, {"category", "taste"}},
                                                      QJsonObject{{"belief_key", "b"}, {"category", "plans"}}}}}));
    FakePipeline::settle();
    ASSERT_NE(page->beliefsView(), nullptr);
    ASSERT_NE(page->beliefsView()->pinnedBar(), nullptr);
    // As a child of the viewport the bar stays put while the page scrolls beneath it.
    EXPECT_EQ(page->beliefsView()->pinnedBar()->parentWidget(), area->viewport());
    CanvasState::shared().reset();
}

} // namespace
} // namespace orvane
