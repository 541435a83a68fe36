/*
 * Drives a CanvasFieldView with synthetic Qt events and checks what comes out of it: cursor
 * shapes, menu fields, pin and open calls, flags sent and wakes. Animation time moves when a test
 * advances the fake scheduler, and the frame timer only records whether it runs, so tests step
 * frames with repaint(). Dot positions come from the last frame drawn, which is why tests that aim
 * at a dot call showWithPeople() first. Clicks act on the hovered person, so a move to the dot has
 * to precede them.
 */
#include "canvas/field/CanvasFieldView.h"
#include "FakeAccessibility.h"
#include "FakeClock.h"
#include "FakeFlagSender.h"
#include "FakeScheduler.h"
#include "FieldTestKit.h"
#include "QtPrinters.h"
#include "canvas/field/RingsField.h"
#include "flags/AccuracyFlagStore.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace orvane;
using namespace orvane::test;

namespace {

// Frames only when the test steps them.
class FakeFrameTimer final : public FieldFrameTimer {
public:
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }

private:
    bool m_running = false;
};

const QString kA = QStringLiteral("a");
const QString kB = QStringLiteral("b");
const QString kAmbient = QString::fromLatin1(kAmbientMotionDefaultsKey);

// A field of its own, on a fake clock and scheduler, recording what leaves it.
class FieldViewTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(fieldNow());
    // Built on the same clock, so advancing the scheduler also moves the time that the field reads
    // for its frames.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    NotificationBus bus;
    FakeFlagSender sender;
    std::unique_ptr<AccuracyFlagStore> flags;
    QList<Qt::CursorShape> cursors;
    QList<PersonMenuFields> menus;
    QStringList calls; // "pin:<id or ->", "open:<id>", "note:<id> <name>", "refresh"
    std::unique_ptr<CanvasFieldView> field;
    std::unique_ptr<QSignalSpy> wakes;
    std::unique_ptr<QWidget> otherWindow;

    void SetUp() override
    {
        sender.setAccount(QStringLiteral("user-1"));
        flags = std::make_unique<AccuracyFlagStore>(sender.send(), sender.accountReader(), bus);
        CanvasFieldView::Services s;
        s.clock = clock;
        s.scheduler = scheduler;
        s.defaults = defaults;
        s.accessibility = accessibility;
        // The frame callback is dropped: a started timer never draws anything, and isAnimating()
        // can be checked without frames arriving by themselves.
        s.frameTimer = [](std::function<void()>) { return std::make_unique<FakeFrameTimer>(); };
        s.setCursor = [this](QWidget&, Qt::CursorShape shape) { cursors << shape; };
        s.menuContent = [this](QMenu&, const PersonMenuFields& fields) { menus << fields; };
        s.vocabulary = [] { return nullptr; };
        s.flagTier = [this](const Relationship& r, TierFlagReason reason, const std::optional<QString>& note) {
            flags->flagTier(r, reason, note);
        };
        field = std::make_unique<CanvasFieldView>(std::move(s));
        field->resize(800, 600);
        field->setOnPin([this](const std::optional<QString>& id) { calls << "pin:" + id.value_or("-"); });
        field->setOnOpenProfile([this](const Relationship& r) { calls << "open:" + r.peer_id; });
        field->setOnTypeTierNote(
            [this](const Relationship& r) { calls << "note:" + r.peer_id + " " + r.display_name.value_or("-"); });
        field->setOnRefreshAfterOverride([this] { calls << "refresh"; });
        // Attached after the field is set up, so the tests count wakes from here on.
        wakes = std::make_unique<QSignalSpy>(&field->motion(), &FieldMotion::woke);
    }

    void TearDown() override
    {
        // The field goes before the members its callbacks write to. A test may have destroyed it
        // already; resetting an empty pointer does nothing.
        field.reset();
        otherWindow.reset();
    }

    // Shows the field, active, with `people` (`a` on ring 1 and `b` on ring 5 unless given), and draws
    // one frame.
    void showWithPeople(const QList<Relationship>& people = {fieldPerson(kA, 1), fieldPerson(kB, 5)})
    {
        field->setRelationships(people);
        field->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(field.get()));
        activate(field.get());
        // Drawing is what fills in the dot positions. Without a frame, dot() would give the origin
        // for everybody and the pointer would miss.
        field->repaint();
    }

    void activate(QWidget* window)
    {
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    void deactivate()
    {
        // Made on first use and kept for later calls. Activating a second window is what takes the
        // active state away from the field.
        if (!otherWindow)
            otherWindow = std::make_unique<QWidget>();
        activate(otherWindow.get());
        ASSERT_FALSE(field->isActiveWindow());
    }

    QPointF dot(const QString& peer) const { return field->state().motion.positions.value(peer); }
    // A point `outside` points beyond the edge of the dot of `peer`, to its right.
    QPointF beside(const QString& peer, double outside) const
    {
        // dotSize is measured from the centre to the edge, so outside = 3 gives a point dotSize +
        // 3 to the right of the centre. The peer must be one the field knows, since the result of
        // byID is dereferenced.
        return dot(peer) + QPointF(dotSize(*field->byID(peer)) + outside, 0);
    }
    // Near the top left corner of the 800 by 600 field, where the tests count on finding no dot.
    static QPointF empty() { return QPointF(10, 10); }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::NoButton)
    {
        // Qt reports in buttons() what is still down after the event: a press or double click
        // includes its own button, a release no longer does, and the moves sent here are made with
        // nothing held.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton
                                                                                                      : button;
        QMouseEvent event(type, at, field->mapToGlobal(at), button, held, Qt::NoModifier);
        // Delivered synchronously: the field has handled the event when this returns, so a test
        // can check the result on the next line.
        QCoreApplication::sendEvent(field.get(), &event);
    }
    void move(QPointF at) { send(QEvent::MouseMove, at); }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(field.get(), &event);
    }
    void click(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, at, button);
        send(QEvent::MouseButtonRelease, at, button);
    }
    // As the platform delivers one: press, release, double click, release.
    void doubleClick(QPointF at)
    {
        click(at);
        send(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton);
    }
    void waitOutDoubleClick()
    {
        // One millisecond past the platform's own interval, so a click held back for a possible
        // second one is due whatever that setting is. An interval of 400 ms advances the clock by
        // 401.
        scheduler->advance(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1));
    }
};

TEST_F(FieldViewTest, HoverFollowsThePointerAndRepaintsOnlyOnAChange)
{
    showWithPeople();
    const int wakesBefore = wakes->count();

    // Over nobody the hover tick stays at 0, but the pointer position is still remembered.
    move(empty());
    EXPECT_EQ(field->hoverTick(), 0);
    EXPECT_EQ(field->state().motion.lastCursor, empty());

    // The hover area reaches past the drawn dot: three points beyond the edge still finds the
    // person.
    move(beside(kA, 3));
    EXPECT_EQ(field->state().motion.hoverID, kA);
    EXPECT_EQ(field->hoverTick(), 1);
    move(beside(kA, 1)); // still the same person
    EXPECT_EQ(field->hoverTick(), 1);
    EXPECT_EQ(cursors, QList<Qt::CursorShape>{Qt::PointingHandCursor});
    EXPECT_EQ(wakes->count(), wakesBefore) << "ambient motion keeps the frames coming";

    leave();
    EXPECT_EQ(field->state().motion.hoverID, std::nullopt);
    EXPECT_EQ(field->state().motion.lastCursor, std::nullopt);
    EXPECT_EQ(field->hoverTick(), 2);
    EXPECT_EQ(cursors, (QList<Qt::CursorShape>{Qt::PointingHandCursor, Qt::ArrowCursor}));

    // With ambient motion off a hover change wakes the resting field.
    defaults->setBool(kAmbient, false);
    // Counted after the switch, because turning ambient motion off is itself a wake.
    const int wakesOff = wakes->count();
    move(dot(kB));
    EXPECT_EQ(field->state().motion.hoverID, kB);
    EXPECT_EQ(wakes->count(), wakesOff + 1);
    move(dot(kB));
    EXPECT_EQ(wakes->count(), wakesOff + 1);
}

TEST_F(FieldViewTest, ADotThatDriftsAwayLosesTheHoverWithinHalfASecond)
{
    showWithPeople();
    // Sent a radian back along its ring: the dot glides home frame by frame.
    field->motion().state().motion.nodes[kA].homeAngle -= 1;
    // No time has passed, so this frame only moves the dot to its new angle; the pointer can then
    // be put on it before the glide begins.
    field->repaint();
    move(dot(kA));
    ASSERT_EQ(field->state().motion.hoverID, kA);

    // Nine steps make 450 ms. Each is three frames and closes about 32% of the remaining angle (1
    // - 0.88^3), so the dot has left the pointer well before the hover is looked at again. The
    // step after the loop reaches 500 ms, when the re-check drops it.
    for (int frame = 0; frame < 9; ++frame) {
        scheduler->advance(std::chrono::milliseconds(50));
        field->repaint();
    }
    EXPECT_EQ(field->state().motion.hoverID, kA) << "no re-check yet";
    scheduler->advance(std::chrono::milliseconds(50));
    EXPECT_EQ(field->state().motion.hoverID, std::nullopt);
    EXPECT_EQ(field->hoverTick(), 2);
    EXPECT_EQ(cursors.last(), Qt::ArrowCursor);
    EXPECT_TRUE(field->state().motion.lastCursor) << "the pointer still rests there";
}

TEST_F(FieldViewTest, ClicksPinUnpinAndOpenWithoutADoubleClickEverUnpinning)
{
    showWithPeople();

    click(empty());
    EXPECT_TRUE(calls.isEmpty()) << "waits for a second click";
    waitOutDoubleClick();
    EXPECT_EQ(calls, QStringList{"pin:-"});

    calls.clear();
    // The second click cancels the unpin that the first one left waiting, so nothing is reported
    // even after the interval.
    doubleClick(empty());
    waitOutDoubleClick();
    EXPECT_TRUE(calls.isEmpty());

    move(dot(kA));
    // On a person the pin is reported before the profile opens, and the second click neither
    // repeats nor undoes it.
    doubleClick(dot(kA));
    waitOutDoubleClick();
    EXPECT_EQ(calls, (QStringList{"pin:a", "open:a"}));

    calls.clear();
    click(dot(kA), Qt::RightButton);
    waitOutDoubleClick();
    EXPECT_TRUE(calls.isEmpty());

    // The person hovered at the click is pinned, wherever the pointer went since.
    click(dot(kA));
    move(empty());
    waitOutDoubleClick();
    EXPECT_EQ(calls, QStringList{"pin:a"});
}

TEST_F(FieldViewTest, TheMenuIsForTheHoveredPersonElseThePinnedOne)
{
    Relationship nameless = fieldPerson(QStringLiteral("c"), 2);
    // An empty name rather than a missing one: the optional holds a value, so the header has to
    // test the text itself to fall back to Unknown.
    nameless.display_name = QString();
    Relationship ampersand = fieldPerson(QStringLiteral("d"), 3);
    ampersand.display_name = QStringLiteral("  Tom & Jerry ");
    showWithPeople({fieldPerson(kA, 1), fieldPerson(kB, 5), nameless, ampersand});

    EXPECT_TRUE(field->personMenu()->isEmpty()) << "nobody hovered or pinned";
    field->setPinnedId(QStringLiteral("gone"));
    EXPECT_TRUE(field->personMenu()->isEmpty()) << "a pinned id the field does not know";
    EXPECT_TRUE(menus.isEmpty());

    // Row two has both a hovered and a pinned person and the hovered one wins; the other rows
    // leave nobody hovered, so the pinned person is used.
    const struct {
        std::optional<QString> hovered;
        QString pinned;
        QString header;
    } rows[] = {
        {std::nullopt, kB, "b"},
        {kA, kB, "a"},
        {std::nullopt, "c", "Unknown"},
        // Untrimmed, and the ampersand doubled so that it shows as itself.
        {std::nullopt, "d", "  Tom && Jerry "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.header.toStdString());
        field->setPinnedId(row.pinned);
        field->setHover(row.hovered);
        const auto menu = field->personMenu();
        // The single action is the disabled header. The menuContent service given in SetUp records
        // the fields and adds no items.
        ASSERT_EQ(menu->actions().size(), 1) << "the placeholder content adds nothing";
        EXPECT_EQ(menu->actions()[0]->text(), row.header);
        EXPECT_FALSE(menu->actions()[0]->isEnabled());
        EXPECT_EQ(menus.last().peerId, row.hovered.value_or(row.pinned));
    }
}

TEST_F(FieldViewTest, TheMenusChoicesLeaveThroughTheFieldAndTheFlagStore)
{
    Relationship a = fieldPerson(kA, 1);
    a.display_name = QStringLiteral("Ada");
    a.user_muted = true;
    a.user_override_tier = 2;
    field->setRelationships({a});
    field->setPinnedId(kA);
    field->personMenu();
    ASSERT_EQ(menus.size(), 1);
    // Copied out, because the callbacks in it are run later, after the people have changed and
    // even after the field is destroyed.
    const PersonMenuFields fields = menus[0];
    // Still false although setPinnedId named this person: the pin shown in the menu is not the
    // field's own pinned id.
    EXPECT_EQ(fields.currentPinned, false);
    EXPECT_EQ(fields.currentMuted, true);
    EXPECT_EQ(fields.currentHidden, false);
    EXPECT_EQ(fields.currentOverrideTier, 2);

    // The person changes while the menu is open; the items act on the one it opened for.
    Relationship renamed = a;
    renamed.display_name = QStringLiteral("Ada L.");
    field->setRelationships({renamed});

    fields.onApplied();
    EXPECT_EQ(calls, QStringList{"refresh"});
    fields.onTypeTierNote();
    EXPECT_EQ(calls, (QStringList{"refresh", "note:a Ada"}));
    fields.onFlagTier(TierFlagReason::tooFar);
    // Flagging from the menu goes through the flag store to the sender and carries no note; asking
    // to type one takes the separate callback checked above.
    ASSERT_EQ(sender.sent().size(), 1);
    EXPECT_EQ(sender.sent()[0].subject, kA);
    EXPECT_EQ(sender.sent()[0].reason, QStringLiteral("too_far"));
    EXPECT_EQ(sender.sent()[0].note, std::nullopt);

    field.reset();
    fields.onApplied(); // the answer arrives after the field is gone
    // The late callback does nothing, so calls keeps the two entries it had.
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(FieldViewTest, FramesRunWhileTheWindowIsActiveAndTheFieldAwake)
{
    showWithPeople();
    EXPECT_TRUE(field->isAnimating());
    const int wakesActive = wakes->count();

    deactivate();
    EXPECT_FALSE(field->isAnimating());
    // Losing the active state stops the frames but still counts as one wake; coming back counts as
    // another.
    EXPECT_EQ(wakes->count(), wakesActive + 1);

    activate(field.get());
    EXPECT_TRUE(field->isAnimating());
    EXPECT_EQ(wakes->count(), wakesActive + 2);
    scheduler->advance(seconds(9.9));
    EXPECT_TRUE(field->isAnimating()) << "ambient motion keeps it going while the user is about";
    // 9.9 + 2.6 = 12.5 s since the window became active: 10 s without input until the drift rests,
    // then 2.5 s for it to wind down before the frames stop.
    scheduler->advance(seconds(2.6));
    EXPECT_FALSE(field->isAnimating()) << "left alone, the drift comes to rest";
    move(empty());
    EXPECT_TRUE(field->isAnimating()) << "the pointer over the field starts it again";

    // Switched off while running: woken, then idle 2.5 s after the last wake.
    defaults->setBool(kAmbient, false);
    // The four wakes are the deactivation, the activation, the pointer move and this switch.
    // Coming to rest adds none.
    EXPECT_EQ(wakes->count(), wakesActive + 4);
    scheduler->advance(seconds(2.4));
    EXPECT_TRUE(field->isAnimating());
    scheduler->advance(seconds(0.1));
    EXPECT_FALSE(field->isAnimating());
    EXPECT_TRUE(field->idle());

    // Reduce motion is a change like any other.
    accessibility->setReduceMotion(true);
    // Ambient motion is off already, yet the change still wakes the field and starts a new 2.5 s
    // countdown.
    EXPECT_TRUE(field->isAnimating());
    scheduler->advance(seconds(2.5));
    EXPECT_FALSE(field->isAnimating());
}

TEST_F(FieldViewTest, RealInputChangesWakeTheFieldAndStartingValuesDoNot)
{
    // With ambient motion off the field goes idle 2.5 s after a wake, with no 10 s wait for input
    // to stop, so each row below can begin from rest.
    defaults->setBool(kAmbient, false);
    wakes->clear();
    // Starting values, before the field appears.
    field->setLens(CanvasLens::fading);
    field->setPaletteOpen(true);
    field->setBottomInset(40);
    EXPECT_EQ(wakes->count(), 0);
    showWithPeople();
    EXPECT_EQ(wakes->count(), 2) << "appearing lays the people out and wakes, and so does becoming active";
    EXPECT_EQ(field->state().motion.nodes.size(), 2);

    // The rows run in order on one field. Each first sets the value already in force, which must
    // not wake, then a different one, which must wake exactly once. The starting lens, palette and
    // inset are those set above. For the search, an empty set differs from no set: it is an active
    // search without hits. The people row comes last because it removes b.
    const struct {
        const char* name;
        std::function<void()> same;
        std::function<void()> change;
    } rows[] = {
        {"lens", [&] { field->setLens(CanvasLens::fading); }, [&] { field->setLens(CanvasLens::quiet); }},
        {"pin", [&] { field->setPinnedId(std::nullopt); }, [&] { field->setPinnedId(kA); }},
        {"search", [&] { field->setHighlightedIds(std::nullopt); }, [&] { field->setHighlightedIds(QSet<QString>{}); }},
        {"query", [&] { field->setHighlightQuery({}); }, [&] { field->setHighlightQuery(QStringLiteral("a")); }},
        {"palette", [&] { field->setPaletteOpen(true); }, [&] { field->setPaletteOpen(false); }},
        {"first run", [&] { field->setFirstRun(false); }, [&] { field->setFirstRun(true); }},
        {"inset", [&] { field->setBottomInset(40); }, [&] { field->setBottomInset(64); }},
        {"neighbours", [&] { field->setCoChannelNeighbors({}); },
         [&] {
             field->setCoChannelNeighbors({{kA, {CoChannelNeighbor{kB, 2}}}});
         }},
        {"people",
         [&] {
             field->setRelationships({fieldPerson(kA, 1), fieldPerson(kB, 5)});
         },
         [&] { field->setRelationships({fieldPerson(kA, 1)}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Longer than the 2.5 s countdown, so the wake from the previous row has run out.
        scheduler->advance(seconds(3));
        ASSERT_TRUE(field->idle());
        wakes->clear();
        row.same();
        EXPECT_EQ(wakes->count(), 0);
        EXPECT_TRUE(field->idle());
        row.change();
        EXPECT_EQ(wakes->count(), 1);
        EXPECT_FALSE(field->idle());
    }
    EXPECT_EQ(field->state().motion.nodes.keys(), QList<QString>{kA}) << "new people are laid out again";
}

} // namespace
