#include "platform/IdleSignals.h"

#include <gtest/gtest.h>

using namespace orvane;

// With no screen-saver service on the bus every value reads as unknown: idle 0, unlocked, awake.
TEST(IdleSignalsLive, UnknownValuesReadAsPresent)
{
    auto signals_ = IdleSignals::live();
    EXPECT_EQ(signals_->secondsSinceLastInput(), 0.0);
    EXPECT_FALSE(signals_->screenLocked());
    EXPECT_FALSE(signals_->displayAsleep());
}
