#include "uikit/RoundedWindow.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Without compositing a transparent corner shows black: the window must not cover its corners at all.
TEST(RoundedWindow, CornersAreTransparentWhenCompositedAndCutAwayWhenNot)
{
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "composited" : "not composited");
        QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window.resize(400, 380);
        shapeRoundedWindow(&window, 14, composited);
        window.show();
        EXPECT_EQ(window.testAttribute(Qt::WA_TranslucentBackground), composited);
        if (composited) {
            EXPECT_TRUE(window.mask().isEmpty());
            continue;
        }
        for (const QPoint corner : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 379), QPoint(399, 379)})
            EXPECT_FALSE(window.mask().contains(corner)) << corner.x() << "," << corner.y();
        for (const QPoint inside : {QPoint(200, 190), QPoint(200, 0), QPoint(0, 190), QPoint(14, 14)})
            EXPECT_TRUE(window.mask().contains(inside)) << inside.x() << "," << inside.y();

        // The card grows with its content; the cut follows.
        window.resize(400, 520);
        EXPECT_FALSE(window.mask().contains(QPoint(399, 519)));
        EXPECT_TRUE(window.mask().contains(QPoint(200, 450)));
    }
}

} // namespace
} // namespace orvane
