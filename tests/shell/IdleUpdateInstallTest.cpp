/*
 * Drives held updates through hold, timed checks and release on a fake timeline, and counts how
 * often the install action runs. Tests change the windows, the input idle time or the display
 * state between steps, then advance the scheduler or raise a signal so that the held update is
 * judged again. Scheduler and clock are shared, so a minute's advance also makes the update a
 * minute older. The later tests cover the delayed background check, the start of the live
 * controller, and the relaunch mark that passes an updater's offer into the same hold and release
 * path.
 */
#include "CapturingLog.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "FakeUpdater.h"

#include "platform/IdleSignals.h"
#include "platform/Updater.h"
#include "platform/gui/IdleUpdateInstall.h"
#include "shell/LaunchReason.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// The readings are plain fields that stay as set: advancing the clock doesn't make the idle time
// grow, so a test sets the value it wants the next check to see.
class FakeIdleSignals final : public IdleSignals {
public:
    double idle = 0;
    bool locked = false;
    bool asleep = false;
    double secondsSinceLastInput() override { return idle; }
    bool screenLocked() override { return locked; }
    bool displayAsleep() override { return asleep; }
    // Only raises the signal and leaves the flags alone, so a test sets `asleep` or `locked` first
    // if the check it sets off should see them.
    void sleepScreens() { emit screensSleptOrLocked(); }
};

// By default no window is open and the app is in the background, so a hold installs at once; tests
// that need it to wait call openCanvas() first.
struct Fixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(
        QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    // Built on the same clock as the subject, so advancing it both runs due ticks and moves the
    // time the subject reads. Advancing the clock directly moves only the time.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::shared_ptr<FakeIdleSignals> idle = std::make_shared<FakeIdleSignals>();
    QList<IdleUpdateInstall::WindowState> windows;
    bool active = false;
    int installs = 0;
    // Declared last, so it is destroyed first, while the fields its callbacks read through `this`
    // still exist.
    std::unique_ptr<IdleUpdateInstall> subject;

    Fixture()
    {
        IdleUpdateInstall::Deps d;
        d.scheduler = scheduler;
        d.clock = clock;
        d.idle = idle;
        // Read anew on each call, so a change to `windows` or `active` after construction counts
        // from the next check.
        d.windows = [this] { return windows; };
        d.appActive = [this] { return active; };
        subject = std::make_unique<IdleUpdateInstall>(d);
    }
    std::function<void()> installAction()
    {
        return [this] { ++installs; };
    }
    void openCanvas()
    {
        windows = {{QStringLiteral("CanvasWindow"), true, true, false, QSize(900, 700), QStringLiteral("Nembry")}};
    }
};

const QStringList kLaunch{QStringLiteral("com.orvane.Launch")};

} // namespace

TEST(IdleUpdateInstallFlow, InstallsAtOnceWhenNothingBlocks)
{
    Fixture f;
    CapturingLog log(kLaunch);
    QSignalSpy changed(f.subject.get(), &IdleUpdateInstall::changed);
    f.subject->hold(QStringLiteral("2.1"), f.installAction());
    EXPECT_EQ(f.installs, 1);
    EXPECT_EQ(f.subject->waitingVersion(), QStringLiteral("2.1"));
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("update 2.1 is downloaded and waits to install")));
    EXPECT_TRUE(log.contains(QStringLiteral("installing update 2.1 (idle)")));
    // After the automatic attempt the timer is gone and later ticks do nothing.
    EXPECT_FALSE(f.subject->isTimerRunning());
    // Ten further minutes with nothing blocking would show a second install if a tick could still
    // start one.
    f.scheduler->advance(10min);
    EXPECT_EQ(f.installs, 1);
}

TEST(IdleUpdateInstallFlow, WaitReasonLoggedOnceThenInstallsWhenWindowCloses)
{
    Fixture f;
    f.openCanvas();
    CapturingLog log(kLaunch);
    f.subject->hold(QStringLiteral("2.1"), f.installAction());
    // Two more checks give the same reason as the hold did; the filter below finds one line, so an
    // unchanged reason isn't logged again.
    f.scheduler->advance(60s);
    f.scheduler->advance(60s);
    EXPECT_EQ(f.installs, 0);
    EXPECT_EQ(log.messages().filter(QStringLiteral("update 2.1 waits: window \"Nembry\" open")).size(), 1);

    f.windows.clear();
    f.scheduler->advance(60s);
    EXPECT_EQ(f.installs, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("installing update 2.1 (idle)")));
}

TEST(IdleUpdateInstallFlow, NewHoldKeepsHeldSinceAndAllowsAnotherAttempt)
{
    Fixture f;
    f.subject->hold(QStringLiteral("2.1"), f.installAction());
    ASSERT_EQ(f.installs, 1);
    const auto since = f.subject->heldSinceSeconds();
    // The first attempt is spent: although nothing blocks, neither the added time nor the tick
    // installs 2.1 again.
    f.clock->advance(5min);
    f.scheduler->advance(60s);
    EXPECT_EQ(f.installs, 1);

    f.openCanvas();
    // A newer version resets the attempt and restarts the timer but keeps the first hold's start,
    // so a run of updates can't keep putting off the hour after which an open window no longer
    // blocks.
    f.subject->hold(QStringLiteral("2.2"), f.installAction());
    EXPECT_EQ(f.subject->heldSinceSeconds(), since);
    EXPECT_FALSE(f.subject->autoInstallTried());
    EXPECT_TRUE(f.subject->isTimerRunning());
    f.windows.clear();
    f.scheduler->advance(60s);
    EXPECT_EQ(f.installs, 2);
}

TEST(IdleUpdateInstallFlow, AwayAfterAnHourDespiteOpenWindow)
{
    Fixture f;
    f.openCanvas();
    // Idle time is already long enough, so only the time held decides: 59 minutes still waits, and
    // the 60th installs with the canvas open.
    f.idle->idle = 3600;
    f.subject->hold(QStringLiteral("3.0"), f.installAction());
    f.scheduler->advance(59min);
    EXPECT_EQ(f.installs, 0);
    f.scheduler->advance(1min);
    EXPECT_EQ(f.installs, 1);
}

TEST(IdleUpdateInstallFlow, WallClockJumpOnlyRecordsTheCheck)
{
    Fixture f;
    f.openCanvas();
    f.subject->hold(QStringLiteral("3.0"), f.installAction());
    // Nothing blocks any more, so only the clock jump can hold back the next check.
    f.windows.clear();
    // The machine slept: wall time moves 10 minutes, uptime does not.
    f.clock->setNow(f.clock->now().addSecs(600));
    // Since the last check wall time has moved 660 s and uptime 60 s, so this tick installs
    // nothing; the next one sees both move 60 s and installs.
    f.scheduler->advance(60s); // the scheduler also moved the clock 60 s; uptime moved 60 s
    EXPECT_EQ(f.installs, 0);
    f.scheduler->advance(60s);
    EXPECT_EQ(f.installs, 1);
}

TEST(IdleUpdateInstallFlow, ScreenNotificationTriggersACheck)
{
    Fixture f;
    f.openCanvas();
    f.subject->hold(QStringLiteral("3.0"), f.installAction());
    // Moves the time held past the hour without running the scheduler, so the install below comes
    // from the screen signal and not from a timer tick.
    f.clock->advance(2h);
    f.idle->asleep = true;
    f.idle->sleepScreens();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.installs, 1);
}

TEST(IdleUpdateInstallFlow, ReleaseClearsAndInstallNowWithoutActionIsSilent)
{
    Fixture f;
    f.openCanvas();
    CapturingLog log(kLaunch);
    f.subject->hold(QStringLiteral("2.1"), f.installAction());
    f.subject->release();
    EXPECT_FALSE(f.subject->waitingVersion().has_value());
    EXPECT_FALSE(f.subject->isTimerRunning());
    EXPECT_TRUE(log.contains(QStringLiteral("update 2.1 is no longer held")));

    log.clear();
    // Nothing is held now, so both calls must do nothing: no install, and no second "no longer
    // held" line.
    f.subject->installNow(QStringLiteral("user"));
    f.subject->release();
    EXPECT_EQ(f.installs, 0);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(IdleUpdateInstallFlow, UserInstallKeepsTheTimer)
{
    Fixture f;
    f.openCanvas();
    CapturingLog log(kLaunch);
    f.subject->hold(QStringLiteral("2.1"), f.installAction());
    // A user's request goes ahead despite the open canvas and doesn't use up the automatic
    // attempt, so the timer keeps running.
    f.subject->installNow(QStringLiteral("user"));
    EXPECT_EQ(f.installs, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("installing update 2.1 (user)")));
    EXPECT_TRUE(f.subject->isTimerRunning());
    EXPECT_FALSE(f.subject->autoInstallTried());
}

TEST(UpdateFollowUp, OneBackgroundCheckThirtySecondsLater)
{
    // A check needs both automatic checking and an updater able to check; either one missing gives
    // none.
    const struct {
        bool automatic;
        bool canCheck;
        int checks;
    } cases[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}};
    for (const auto& c : cases) {
        FakeScheduler scheduler;
        auto updater = std::make_shared<FakeUpdater>();
        updater->automatic = c.automatic;
        updater->canCheck = c.canCheck;
        scheduleUpdateFollowUp(updater, scheduler);
        // One millisecond short of 30 s nothing has run; the next millisecond reaches it, and ten
        // more minutes add no repeat.
        scheduler.advance(29'999ms);
        EXPECT_EQ(updater->backgroundChecks, 0);
        scheduler.advance(1ms);
        EXPECT_EQ(updater->backgroundChecks, c.checks);
        scheduler.advance(10min);
        EXPECT_EQ(updater->backgroundChecks, c.checks);
    }
}

TEST(UpdateFollowUp, LiveControllerHasNoSource)
{
    CapturingLog log;
    auto controller = UpdaterController::live(nullptr);
    EXPECT_FALSE(controller->isStarted());
    controller->startUpdater();
    // The second start must add nothing: one system line in all is expected below.
    controller->startUpdater();
    EXPECT_TRUE(controller->isStarted());
    EXPECT_FALSE(controller->updater()->canCheckForUpdates());
    EXPECT_EQ(log.systemLines().size(), 1);
}

#include "foundation/defaults/Defaults.h"
#include "shell/UpdateRelaunchMark.h"

TEST(UpdateRelaunchMarkDelegate, MarksRelaunchAndHandsOfferToIdleInstall)
{
    Fixture f;
    // The open canvas makes the handed-over update wait, so `installs` stays 0 and the hold itself
    // can be observed.
    f.openCanvas();
    auto defaults = Defaults::inMemory();
    UpdateRelaunchMark mark(defaults, f.clock, f.subject.get());

    mark.updaterWillRelaunchApplication();
    EXPECT_EQ(defaults->doubleValue(QStringLiteral("updateRelaunchMarkedAt")), 1'800'000'000.0);

    int installs = 0;
    EXPECT_TRUE(mark.updaterWillInstallUpdateOnQuit({QStringLiteral("4.0")}, [&] { ++installs; }));
    EXPECT_FALSE(f.subject->waitingVersion().has_value()); // handed over on the GUI thread, later
    QCoreApplication::processEvents();
    EXPECT_EQ(f.subject->waitingVersion(), QStringLiteral("4.0"));
    EXPECT_EQ(installs, 0);

    // The end of the cycle releases the held update, again only once events have been processed.
    mark.updaterDidFinishUpdateCycle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.subject->waitingVersion().has_value());
}
