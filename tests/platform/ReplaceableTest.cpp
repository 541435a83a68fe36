#include "platform/Replaceable.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::shared_ptr<int> liveValue()
{
    static const std::shared_ptr<int> live = std::make_shared<int>(1);
    return live;
}

} // namespace

TEST(ReplaceableTest, LiveUntilReplacedAndAgainAfterNull)
{
    Replaceable<int> slot(&liveValue);
    EXPECT_EQ(slot.get(), liveValue());

    const auto fake = std::make_shared<int>(2);
    EXPECT_EQ(slot.replace(fake), liveValue()); // what was in use: the live one
    EXPECT_EQ(slot.get(), fake);

    // A test restores what it found; null brings the live one back.
    EXPECT_EQ(slot.replace(nullptr), fake);
    EXPECT_EQ(slot.get(), liveValue());
    EXPECT_EQ(slot.replace(nullptr), liveValue());
}
