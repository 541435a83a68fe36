/*
 * Drives the whole canvas window with mouse and key events, mostly sent to the native window, so
 * that Qt's own hit testing decides which widget gets them. ShownCanvas builds the window over
 * fake models and the process-wide CanvasState, answers its first request for people and resets
 * the state before and after. Tests then click, type or hover, let the event loop run, and read
 * the result from the state, the widgets or the fakes. Work on the models' scheduler happens when
 * a test advances it, while fades and focus are waited for in real time. The last test fills a
 * bare menu and needs no window.
 */
#include "canvas/CanvasKeyRouter.h"
#include "canvas/CanvasWindowView.h"
#include "canvas/field/CanvasFieldView.h"
#include "canvas/field/PersonMenu.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/CommandPaletteView.h"
#include "canvas/panel/LensPill.h"
#include "canvas/panel/PanelButton.h"
#include "canvas/peer/PeerDetailView.h"
#include "flags/FlagNoteField.h"
#include "flags/ReasonPicker.h"
#include "flags/TierCheckView.h"
#include "purchases/PurchasesDrawerView.h"
#include "uikit/AvatarView.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/FadeTransition.h"
#include "uikit/SegmentedPill.h"

#include "CanvasDots.h"
#include "FakeAccessibility.h"
#include "FakeCanvasWindowModels.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "graph/Relationship.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The id doubles as the display name. No tier is set, so callers that care about the ring fill it
// in.
Relationship someone(const QString& id)
{
    Relationship r;
    r.peer_id = id;
    r.channel = QStringLiteral("imessage");
    r.display_name = id;
    return r;
}

// The canvas window as the application shows it: named for the key router, on the shared state, active.
struct ShownCanvas {
    // Members are destroyed in reverse order, so the view goes first, while the models it was
    // wired to and the temporary home still exist.
    TempHome home;
    FakeCanvasWindowModels models;
    std::unique_ptr<CanvasWindowView> view;

    ShownCanvas()
    {
        CanvasKeyRouter::install();
        // The shared state outlives each test, so a lens, pin or open palette left behind would
        // otherwise show up in the new window.
        CanvasState::shared().reset();
        CanvasWindowView::Models wiring = models.models();
        wiring.state = &CanvasState::shared();
        view = std::make_unique<CanvasWindowView>(wiring);
        view->setObjectName(kCanvasWindowName);
        view->resize(1280, 780);
        view->show();
        view->activateWindow();
        // Activation arrives through the event loop, and the tests compare against or type into
        // the active window, so it has to be waited for.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
        EXPECT_FALSE(models.graph.fetches.isEmpty());
        // Tested again because EXPECT does not stop, and an ASSERT cannot be used in a
        // constructor; takeLast needs a non-empty list. Showing the window made the request, and
        // its latest one is answered with the people a and b.
        if (!models.graph.fetches.isEmpty())
            models.graph.fetches.takeLast()(
                QList<Relationship>{someone(QStringLiteral("a")), someone(QStringLiteral("b"))});
        settle();
    }
    // Runs before the members are destroyed, so the view is still there to see the state go back
    // to its initial values.
    ~ShownCanvas() { CanvasState::shared().reset(); }

    // Handles what is queued without letting time pass; the second round picks up events that the
    // first one posted. A running fade needs waitUntil, and scheduled work needs the scheduler to
    // be advanced.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // A left click where `point` (in `widget`) is drawn, through the window: whatever lies on top there takes it.
    void click(QWidget* widget, QPoint point)
    {
        // Pending layout has to be applied first, or mapTo would work from an old position. The
        // point may lie outside the widget, as mapTo only shifts coordinates.
        settle();
        QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, widget->mapTo(view.get(), point));
        settle();
    }
    // Control is the default since the shortcuts tested here use it. The event enters at the
    // window and not at a particular widget.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(view->windowHandle(), Qt::Key(key), modifiers);
        settle();
    }
    // In the coordinates of the segments widget, so it has to be passed to click together with
    // that widget, not with the pill around it.
    QPoint segment(int i) const { return view->lensPillSlot()->segments()->segmentRects().at(i).center().toPoint(); }
};

TEST(CanvasWindowInput, ThePillsTakeClicksWhileTheBandAroundThemLetsThemThroughToTheRings)
{
    ShownCanvas c;
    CanvasState& state = CanvasState::shared();
    SegmentedPill* segments = c.view->lensPillSlot()->segments();
    // The rows index segments 0 to 2 with at(), which needs that many to exist.
    ASSERT_EQ(segments->segmentRects().size(), 3);

    struct Row {
        const char* name;
        int segment;
        CanvasLens lens;
    };
    // Now comes last because it is the lens after a reset: clicked first, it would pass without
    // any effect. It also leaves the lens on now for the palette check at the end.
    for (const Row& row :
         {Row{"Fading", 1, CanvasLens::fading}, Row{"Quiet", 2, CanvasLens::quiet}, Row{"Now", 0, CanvasLens::now}}) {
        SCOPED_TRACE(row.name);
        c.click(segments, c.segment(row.segment));
        EXPECT_EQ(state.lens(), row.lens);
        EXPECT_EQ(segments->selection(), row.segment);
    }

    // The hover reaches the pill too.
    QTest::mouseMove(c.view->windowHandle(), segments->mapTo(c.view.get(), c.segment(1)));
    c.settle();
    EXPECT_TRUE(segments->underMouse());

    // Beside the pill, at its height, the click lands on the rings: a single click on empty ground unpins.
    state.setPinnedPersonId(QStringLiteral("a"));
    c.settle();
    LensPill* pill = c.view->lensPillSlot();
    // 40 pixels to the left of the pill's edge, at half its height.
    c.click(pill, QPoint(-40, pill->height() / 2));
    // The click takes effect through the scheduler, so a second is let pass on it before the pin
    // is read.
    c.models.scheduler->advance(1s);
    EXPECT_EQ(state.pinnedPersonId(), std::nullopt);

    // With the palette open the pills take no clicks.
    state.setPaletteOpen(true);
    c.settle();
    // Segment 2 is Quiet, so a click that got through would move the lens away from the now set by
    // the loop above.
    c.click(segments, c.segment(2));
    EXPECT_EQ(state.lens(), CanvasLens::now);
}

TEST(CanvasWindowInput, EveryShortcutTheRailShowsWorksFromTheWindow)
{
    ShownCanvas c;
    CanvasState& state = CanvasState::shared();
    struct Row {
        const char* name;
        int key;
        CanvasState::Content content;
        int settingsOpened;
    };
    // The rows share one window and run in order. Ctrl+, expects the canvas because Ctrl+1 has
    // just gone back to it, and settingsOpened is a running count, still 0 until that last row.
    const Row rows[] = {
        {"Ctrl+2 shows the facts", Qt::Key_2, CanvasState::Content::facts, 0},
        {"Ctrl+3 shows the You page", Qt::Key_3, CanvasState::Content::you, 0},
        {"Ctrl+1 goes back to the rings", Qt::Key_1, CanvasState::Content::canvas, 0},
        {"Ctrl+, opens the settings", Qt::Key_Comma, CanvasState::Content::canvas, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        c.key(row.key);
        EXPECT_EQ(state.content(), row.content);
        EXPECT_EQ(c.models.settingsOpened, row.settingsOpened);
    }
    // Each key its rail button names.
    QStringList tips;
    for (QAbstractButton* button : c.view->findChildren<QAbstractButton*>())
        tips << button->toolTip();
    for (const char* shown : {"Facts  Ctrl+2", "You  Ctrl+3", "Canvas  Ctrl+1", "Settings  Ctrl+,"})
        EXPECT_TRUE(tips.contains(QString::fromUtf8(shown))) << shown << " in " << tips.join(u'|').toStdString();
}

TEST(CanvasWindowInput, ThePaletteAndTheDrawerFadeInAndOutAndTakeNoClicksOnceClosed)
{
    // Each round builds its own window. The fake accessibility is installed before it, so the
    // motion setting is in place when the window is made, and is removed after it.
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        FakeAccessibility::Installed accessibility;
        accessibility.fake->setReduceMotion(reduced);
        ShownCanvas c;
        CanvasState& state = CanvasState::shared();
        // Both parts are needed: a widget counts as settled when no fade is running on it and it
        // is drawn at full opacity.
        const auto settled = [](QWidget* widget) { return !isFading(widget) && drawnOpacity(widget) == 1.0; };

        // The palette fades in and ends fully drawn.
        c.key(Qt::Key_K);
        // Closing the palette empties this slot, and a QPointer turns null if the view is deleted.
        QPointer<CommandPaletteView> palette = c.view->paletteSlot();
        ASSERT_NE(palette, nullptr);
        EXPECT_TRUE(palette->isVisible());
        // Read right after the key: with full motion the fade must still be under way, with
        // reduced motion it must already be over.
        EXPECT_EQ(settled(palette), reduced) << "with reduced motion it is there at once";
        EXPECT_TRUE(waitUntil([&] { return settled(palette); }, 2s));
        // Kept now, because once the palette is closed there is no widget left to ask for its
        // frame.
        const QRect paletteFrame = palette->geometry();

        // Closed, its picture fades out over the panel and the panel's search field under it takes the click.
        c.key(Qt::Key_K);
        ASSERT_FALSE(state.paletteOpen());
        EXPECT_EQ(c.view->paletteSlot(), nullptr);
        // What fades out is a separate picture of the palette, found in the window. With reduced
        // motion there must be none.
        QWidget* picture = fadingPicture(c.view.get());
        EXPECT_EQ(picture != nullptr, !reduced);
        if (picture) {
            EXPECT_EQ(picture->geometry(), paletteFrame);
        }
        QAbstractButton* search = c.view->rightPanelSlot()->searchButton();
        const QPoint searchCentre = search->mapTo(c.view.get(), search->rect().center());
        // Without this overlap the click below would prove nothing about the closing palette.
        ASSERT_TRUE(paletteFrame.contains(searchCentre)) << "the field lies under the palette";
        // The search button opens the palette, so an open palette afterwards shows that the click
        // reached the button through the picture.
        c.click(search, search->rect().center());
        EXPECT_TRUE(state.paletteOpen()) << "the closing palette took the click";
        EXPECT_TRUE(waitUntil([&] { return !fadingPicture(c.view.get()); }, 2s));
        // The click above opened the palette again, and open it would lie over the window during
        // the drawer's checks.
        c.key(Qt::Key_K);
        ASSERT_FALSE(state.paletteOpen());

        // The drawer slides in from the rail and ends fully drawn.
        auto* purchases = c.view->findChild<QAbstractButton*>(QStringLiteral("rail.purchases"));
        ASSERT_NE(purchases, nullptr);
        c.click(purchases, purchases->rect().center());
        // Unlike the palette, the drawer is the same widget throughout and is only hidden when
        // closed, so this pointer is still used after that.
        QWidget* drawer = c.view->drawer();
        ASSERT_TRUE(state.purchasesOpen());
        EXPECT_TRUE(drawer->isVisible());
        EXPECT_EQ(settled(drawer), reduced);
        EXPECT_TRUE(waitUntil([&] { return settled(drawer); }, 2s));

        // Closed, it leaves the layout and the mouse at once: a click where it was lands on the rings and unpins.
        state.setPinnedPersonId(QStringLiteral("a"));
        // Taken while the drawer is open, to aim the later click at the place it covered.
        const QRect drawerFrame = drawer->geometry();
        c.click(purchases, purchases->rect().center());
        ASSERT_FALSE(state.purchasesOpen());
        EXPECT_FALSE(drawer->isVisible());
        // The drawer's picture is a child of the drawer's parent, so the search starts there and
        // not at the window.
        picture = fadingPicture(drawer->parentWidget());
        EXPECT_EQ(picture != nullptr, !reduced);
        if (picture) {
            EXPECT_TRUE(picture->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        // Low on the left, clear of the corner card at the top and the pills in the middle.
        c.click(drawer->parentWidget(), QPoint(drawerFrame.center().x(), drawerFrame.bottom() - 60));
        // As with the click beside the pill, the unpin shows once the scheduler has moved on.
        c.models.scheduler->advance(1s);
        EXPECT_EQ(state.pinnedPersonId(), std::nullopt) << "the closing drawer took the click";
        EXPECT_TRUE(waitUntil([&] { return !fadingPicture(drawer->parentWidget()); }, 2s));
    }
}

// A reply large enough to be compared off the GUI thread, applied while the pointer rests on a person who is
// also pinned: the hover and the pin stay, and the changed row reaches the rings.
TEST(CanvasWindowInput, ALargeReplyAppliedUnderTheHoverKeepsTheHoverAndThePin)
{
    ShownCanvas c;
    CanvasState& state = CanvasState::shared();
    GraphViewModel& graph = c.models.graph.model;
    // Eight people, each on many channels: one row per channel, as many rows as take the worker's road.
    auto rows = [](const QString& summary) {
        QList<Relationship> list;
        // Row i belongs to person i % 8 and has a channel of its own. The tier depends on i % 8
        // alone, so all rows of a person agree: p3 gets 1 + 3 = 4 and p4 gets 1 + 0 = 1.
        for (qsizetype i = 0; i < GraphViewModel::kOffThreadRows; ++i) {
            Relationship r = someone(QStringLiteral("p%1").arg(i % 8));
            r.channel = QStringLiteral("channel-%1").arg(i);
            r.effective_tier = 1 + (i % 8) % 4;
            r.summary_essence = summary;
            list.append(r);
        }
        return list;
    };
    // An ASSERT in here leaves only the lambda; the test itself goes on.
    auto answer = [&](const QList<Relationship>& reply) {
        graph.refresh(QDateTime::currentDateTimeUtc());
        ASSERT_FALSE(c.models.graph.fetches.isEmpty());
        // Read after the refresh, so it is the number of the request being answered. Waiting for
        // exactly this number matters, as an earlier reply has already set a successful request.
        const qint64 request = graph.relationshipsRequest();
        c.models.graph.fetches.takeLast()(reply);
        ASSERT_TRUE(waitUntil([&] { return graph.successfulRelationshipsRequest() == request; }));
        c.settle();
    };
    answer(rows(QStringLiteral("first")));
    CanvasFieldView* field = c.view->fieldSlot();
    ASSERT_NE(field->byID(QStringLiteral("p3")), nullptr);

    // Where a person's dot is drawn, found the way the pointer finds it.
    std::optional<QPoint> at;
    QString hovered;
    // Probes the field every 3 pixels, row by row, and stops at the first point that hits someone.
    // Which person that is does not matter, so the id is remembered for the later checks.
    for (int y = 0; y < field->height() && !at; y += 3) {
        for (int x = 0; x < field->width() && !at; x += 3) {
            if (const Relationship* person = field->person(QPointF(x, y))) {
                at = QPoint(x, y);
                hovered = person->peer_id;
            }
        }
    }
    ASSERT_TRUE(at);
    QTest::mouseMove(c.view->windowHandle(), field->mapTo(c.view.get(), *at));
    c.settle();
    // Hover and pin must both be in place before the second reply, or their survival would show
    // nothing.
    ASSERT_EQ(field->state().motion.hoverID, hovered);
    c.click(field, *at);
    c.models.scheduler->advance(1s);
    ASSERT_EQ(state.pinnedPersonId(), hovered);

    // Only the summary differs from the first reply; people, channels and tiers are the same. A
    // lost hover or pin would therefore come from applying the reply itself.
    answer(rows(QStringLiteral("second")));
    c.models.scheduler->advance(1s); // the hover is checked again against the dots drawn since
    EXPECT_EQ(field->byID(hovered)->summary_essence, QStringLiteral("second"));
    EXPECT_EQ(field->state().motion.hoverID, hovered);
    EXPECT_EQ(state.pinnedPersonId(), hovered);
}

// Clicks the item `text` of the popup menu on top once it is open; the menu runs its own loop meanwhile.
void clickMenuItemWhenOpen(const QString& text, QStringList& clicked)
{
    // Belongs to the application and not to the caller, since it has to keep firing after this
    // function returns. The caller's list is held by reference and must outlive the poll.
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text, &clicked] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            // The text keeps the poll from clicking in a different menu, and a valid geometry in a
            // visible menu means that the item has a place to click.
            if (action->text() == text && menu->actionGeometry(action).isValid() && menu->isVisible()) {
                // Stopped before the click, because the click can open another menu with its own
                // loop, in which this timer would fire again. It is running inside its own
                // timeout, hence deleteLater and not delete.
                poll->deleteLater();
                poll->stop();
                clicked << text;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
    });
    poll->start();
}

TEST(CanvasWindowInput, TypeYourOwnOpensTheSheetOnTheRingChecksNoteField)
{
    ShownCanvas c;
    c.models.vocabulary.apply({.commerce_fact = {"stale"},
                               .person_tier = {"too_close", "too_far", "dont_know_them", "other"},
                               .person_summary = std::nullopt,
                               .note_max_length = 280});
    CanvasFieldView* field = c.view->fieldSlot();
    // Found on a frame the field has drawn.
    std::optional<QPoint> at;
    // repaint draws at once, so each attempt looks for the dot on a fresh frame.
    ASSERT_TRUE(waitUntil([&] {
        field->repaint();
        at = dotOf(*field, QStringLiteral("b"));
        return at.has_value();
    }));
    QTest::mouseMove(c.view->windowHandle(), field->mapTo(c.view.get(), *at));
    c.settle();

    // Both clicks are arranged before the right click, since that call is held up by the menu's
    // own loop. The zero timer starts the second poll from within a running loop, and that poll
    // waits until a menu with its item is on top.
    QStringList clicked;
    clickMenuItemWhenOpen(QStringLiteral("Wrong ring?"), clicked);
    QTimer::singleShot(0,
                       [&clicked] { clickMenuItemWhenOpen(QString::fromUtf8(ReasonPicker::kTypeYourOwn), clicked); });
    QTest::mouseClick(c.view->windowHandle(), Qt::RightButton, {}, field->mapTo(c.view.get(), *at));
    c.settle();
    // The order shows that the reasons came up after "Wrong ring?" was chosen, and both entries
    // show that neither poll is still waiting.
    ASSERT_EQ(clicked, (QStringList{"Wrong ring?", QString::fromUtf8(ReasonPicker::kTypeYourOwn)}));

    PeerDetailView* sheet = c.view->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->relationship().peer_id, QStringLiteral("b"));
    TierCheckView* check = sheet->tierCheck();
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isVisible());
    EXPECT_TRUE(check->picking());
    ASSERT_NE(check->picker(), nullptr);
    FlagNoteField* note = check->picker()->noteField();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == note->editor(); }))
        << "typing goes straight into the note";

    // What is typed there is the note of the ring flag.
    QTest::keyClicks(note->editor(), QStringLiteral("an old colleague"));
    // Return sends the note instead of adding a line: one flag goes out, with the reason "other"
    // from the vocabulary applied above.
    QTest::keyClick(note->editor(), Qt::Key_Return);
    c.settle();
    ASSERT_EQ(c.models.tierSender.sent().size(), 1);
    EXPECT_EQ(c.models.tierSender.sent()[0].subject, QStringLiteral("b"));
    EXPECT_EQ(c.models.tierSender.sent()[0].reason, QStringLiteral("other"));
    EXPECT_EQ(c.models.tierSender.sent()[0].note, QStringLiteral("an old colleague"));
}

TEST(CanvasWindowInput, TheAvatarIsNoButton)
{
    ShownCanvas c;
    auto* avatar = c.view->findChild<AvatarView*>(QStringLiteral("canvas.avatar"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(avatar), nullptr);
    EXPECT_EQ(avatar->cursor().shape(), Qt::ArrowCursor);
    // Remembered before the click, so that a window opening on top would show as a different
    // active one.
    const QWidget* active = QApplication::activeWindow();
    c.click(avatar, avatar->rect().center());
    EXPECT_EQ(c.models.settingsOpened, 0);
    EXPECT_EQ(QApplication::activeWindow(), active) << "no window opens";
    EXPECT_EQ(CanvasState::shared().content(), CanvasState::Content::canvas);
}

TEST(CanvasWindowInput, ThePersonMenuCarriesTheOverrideItems)
{
    FakeCanvasWindowModels models;
    // An override has three states: not set, set to true and set to false. The last row shows that
    // false gives the same labels as not set.
    struct Row {
        const char* name;
        std::optional<bool> muted;
        std::optional<bool> hidden;
        bool flags;
        QStringList items;
    };
    // The empty string is the text of the separator in front of "Wrong ring?".
    const Row rows[] = {
        {"no overrides",
         std::nullopt,
         std::nullopt,
         true,
         {"Mute", "Hide from graph", "Clear all overrides", "", "Wrong ring?"}},
        {"muted and hidden", true, true, true, {"Unmute", "Unhide", "Clear all overrides", "", "Wrong ring?"}},
        {"no ring flags", false, false, false, {"Mute", "Hide from graph", "Clear all overrides"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PersonMenuFields fields;
        fields.vocabulary = &models.vocabulary;
        fields.peerId = QStringLiteral("a");
        fields.currentMuted = row.muted;
        fields.currentHidden = row.hidden;
        // The ring item appears only when this callback is set; without it the separator is gone
        // too. The body is empty because no item is triggered here.
        if (row.flags)
            fields.onFlagTier = [](TierFlagReason) {};
        QMenu menu;
        livePersonMenuContent()(menu, fields);
        QStringList items;
        for (const QAction* action : menu.actions())
            items << action->text();
        EXPECT_EQ(items, row.items);
    }
}

} // namespace
} // namespace orvane
