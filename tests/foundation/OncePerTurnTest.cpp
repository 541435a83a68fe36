/*
 * Checks that several requests made in one turn of the event loop lead to a single later run, and
 * that a waiting run is dropped when its owner is destroyed.
 */
#include "foundation/queue/OncePerTurn.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

struct Owner : QObject {
    int runs = 0;
    OncePerTurn redraw{this, [this] { ++runs; }};
};

TEST(OncePerTurn, ABurstRunsOnceInALaterTurnAndTheNextBurstAgain)
{
    Owner owner;
    owner.redraw.request();
    owner.redraw.request();
    EXPECT_EQ(owner.runs, 0) << "never inside the request";
    EXPECT_TRUE(owner.redraw.pending());
    // Delivers the posted events by hand, standing in for the next turn of the event loop.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(owner.runs, 1);
    EXPECT_FALSE(owner.redraw.pending());

    owner.redraw.request();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(owner.runs, 2);
}

TEST(OncePerTurn, APendingRunGoesWithItsOwner)
{
    auto owner = std::make_unique<Owner>();
    owner->redraw.request();
    owner.reset();
    QCoreApplication::sendPostedEvents(); // would touch the freed owner if it still ran
}

} // namespace
} // namespace orvane
