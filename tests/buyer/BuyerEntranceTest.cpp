/*
 * Checks how a widget fades in and moves 8 units into place after a delay, first as a pure
 * function of elapsed time, then on a live widget. The widget tests put a BuyerEntrance under a
 * host, show it, advance the fake scheduler and read currentLook() between steps, while
 * pendingCount() tells whether work is still scheduled.
 */
#include "buyer/BuyerEntrance.h"

#include "FakeAccessibility.h"
#include "FakeClock.h"
#include "FakeScheduler.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

TEST(EntranceLook, HiddenUntilTheDelayThenHalfASecondOfEaseOut)
{
    const EntranceLook hidden{0, 8};
    const EntranceLook inPlace{1, 0};
    EXPECT_EQ(entranceLook(0ms, 300ms, true), inPlace);
    EXPECT_EQ(entranceLook(0ms, 300ms, false), hidden);
    // The delay's last instant is still hidden, and the rise takes 500 ms from there: 300 + 500 =
    // 800.
    EXPECT_EQ(entranceLook(300ms, 300ms, false), hidden);
    EXPECT_EQ(entranceLook(800ms, 300ms, false), inPlace);
    EXPECT_EQ(entranceLook(5000ms, 0ms, false), inPlace);

    // Half way through the rise an ease-out is past half way, and the offset follows the opacity.
    const EntranceLook middle = entranceLook(550ms, 300ms, false);
    EXPECT_GT(middle.opacity, 0.5);
    EXPECT_LT(middle.opacity, 1.0);
    EXPECT_DOUBLE_EQ(middle.offset, 8 * (1 - middle.opacity));
    EXPECT_GT(entranceLook(700ms, 300ms, false).opacity, middle.opacity);
}

class BuyerEntranceTest : public ::testing::Test {
protected:
    BuyerEntrance* make(double delay)
    {
        return new BuyerEntrance(new QLabel(QStringLiteral("Ships tomorrow")), delay, {scheduler, clock}, &host);
    }

    // Members are destroyed in reverse order, so host goes first, while the scheduler, clock and
    // accessibility fake still exist. The clock must stand before the scheduler, whose initializer
    // takes it.
    FakeAccessibility::Installed accessibility;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    QWidget host;
};

TEST_F(BuyerEntranceTest, RisesOnceFromItsFirstShowAndANewOneEntersAgain)
{
    BuyerEntrance* first = make(0.3);
    scheduler->advance(1000ms); // time before the first show does not count
    EXPECT_EQ(first->currentLook(), (EntranceLook{0, 8}));

    host.show();
    EXPECT_EQ(first->currentLook(), (EntranceLook{0, 8}));
    scheduler->advance(300ms);
    EXPECT_EQ(first->currentLook(), (EntranceLook{0, 8}));
    // 300 + 250 = 550 ms since the show, half way through the rise; the next 250 ms end it.
    scheduler->advance(250ms);
    EXPECT_GT(first->currentLook().opacity, 0.5);
    EXPECT_LT(first->currentLook().opacity, 1.0);
    scheduler->advance(250ms);
    EXPECT_EQ(first->currentLook(), (EntranceLook{1, 0}));
    EXPECT_EQ(scheduler->pendingCount(), 0);

    // Shown again, it stays in place.
    host.hide();
    host.show();
    EXPECT_EQ(first->currentLook(), (EntranceLook{1, 0}));
    EXPECT_EQ(scheduler->pendingCount(), 0);

    // The host is already visible, and Qt does not show a child added to a visible parent, hence
    // the explicit show().
    BuyerEntrance* second = make(0.1);
    second->show();
    EXPECT_EQ(second->currentLook(), (EntranceLook{0, 8}));
    scheduler->advance(600ms);
    EXPECT_EQ(second->currentLook(), (EntranceLook{1, 0}));
}

TEST_F(BuyerEntranceTest, WithReducedMotionItIsInPlaceAtOnce)
{
    accessibility.fake->setReduceMotion(true);
    BuyerEntrance* entrance = make(0.4);
    EXPECT_EQ(entrance->currentLook(), (EntranceLook{1, 0}));
    host.show();
    EXPECT_EQ(entrance->currentLook(), (EntranceLook{1, 0}));
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(BuyerEntranceTest, TurningMotionDownMidRiseSettlesIt)
{
    BuyerEntrance* entrance = make(0);
    host.show();
    scheduler->advance(100ms);
    ASSERT_LT(entrance->currentLook().opacity, 1.0);
    // The clock does not move after this, so the change itself must settle the look and drop the
    // pending work.
    accessibility.fake->setReduceMotion(true);
    EXPECT_EQ(entrance->currentLook(), (EntranceLook{1, 0}));
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

} // namespace
