#include "foundation/queue/SerialQueue.h"

#include <gtest/gtest.h>

#include <semaphore>
#include <vector>

using namespace orvane;

namespace {

// Tasks run in the order posted, one at a time, and postSync returns only after everything queued
// before it, even when those tasks were stuck when it was called.
TEST(SerialQueueTest, RunsInOrderAndPostSyncWaitsForEarlierTasks)
{
    SerialQueue queue(QStringLiteral("com.orvane.test-queue"));
    std::binary_semaphore gate(0);
    std::vector<int> ran; // touched only on the queue until postSync returns
    bool onQueue = false;
    queue.post([&] { gate.acquire(); });
    for (int i = 0; i < 5; ++i)
        queue.post([&, i] { ran.push_back(i); });
    gate.release();
    queue.postSync([&] {
        ran.push_back(99);
        onQueue = queue.isCurrent();
    });
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 99}));
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), QStringLiteral("com.orvane.test-queue"));
}

// Destroying the queue still runs what was posted.
TEST(SerialQueueTest, DestructionRunsWhatIsQueued)
{
    int ran = 0;
    {
        SerialQueue queue(QStringLiteral("drain"));
        for (int i = 0; i < 3; ++i)
            queue.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 3);
}

// postSync from the queue's own task would wait for itself forever: it stops the program instead.
TEST(SerialQueueDeathTest, PostSyncFromItsOwnQueueAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialQueue queue(QStringLiteral("self"));
            queue.postSync([&] { queue.postSync([] {}); });
        },
        "postSync from its own queue");
}

} // namespace
