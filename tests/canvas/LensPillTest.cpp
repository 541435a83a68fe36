/*
 * Builds a LensPill on callbacks like those the window gives it and checks that lens, caption and
 * segments agree. The pill reads and writes the lens in a shared CanvasState, so the tests change
 * that state or the counts, call render() to pass fresh inputs, and then read the caption. The
 * other direction goes through mouse clicks on the segments.
 */
#include "canvas/panel/LensPill.h"
#include "canvas/CanvasState.h"
#include "graph/LensClassifier.h"
#include "uikit/SegmentedPill.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A fixed locale keeps the digit grouping in the caption the same on any machine: 1234 reads as
// 1,234.
const QLocale kUS(QLocale::English, QLocale::UnitedStates);

// The pills bound to a canvas state as the window binds them.
struct Pills {
    CanvasState state;
    LensClassifier::Counts counts{1234, 1, 0};
    QList<qreal> heights;
    // Declared last because its initialiser runs inputs(), which reads counts and hands out
    // callbacks into state and heights; those must be built before the pill and outlive it.
    LensPill pill{inputs(), kUS};

    LensPillInputs inputs()
    {
        LensPillInputs in;
        in.lens = [this] { return state.lens(); };
        in.setLens = [this](CanvasLens lens) { state.setLens(lens); };
        in.counts = counts;
        in.onHeight = [this](qreal h) { heights << h; };
        return in;
    }
    // What the window does on each render.
    void render() { pill.setInputs(inputs()); }
};

TEST(LensPill, TheCaptionFollowsTheLensAndTheCountsAndFadesOnlyForANewLens)
{
    Pills p;
    EXPECT_EQ(p.pill.caption()->text(), LensClassifier::caption(CanvasLens::now, p.counts, kUS));
    EXPECT_EQ(p.pill.caption()->text(), QStringLiteral("1,234 people, weighted by closeness"));
    EXPECT_FALSE(p.pill.caption()->crossFading());

    p.state.setLens(CanvasLens::fading);
    p.render();
    EXPECT_EQ(p.pill.caption()->text(), LensClassifier::caption(CanvasLens::fading, p.counts, kUS));
    EXPECT_TRUE(p.pill.caption()->crossFading());
    EXPECT_EQ(p.pill.segments()->selection(), 1) << "a lens set elsewhere shows in the segments";

    p.counts = {1234, 7, 0};
    p.render();
    EXPECT_EQ(p.pill.caption()->text(), QStringLiteral("7 people going quiet \u2014 worth a nudge"));
    EXPECT_FALSE(p.pill.caption()->crossFading()) << "new counts change the number without the fade";
}

TEST(LensPill, ChoosingASegmentWritesTheLens)
{
    Pills p;
    p.pill.resize(p.pill.sizeHint());
    const QList<QRectF> segments = p.pill.segments()->segmentRects();
    ASSERT_EQ(segments.size(), 3);
    // Starts at quiet because a new state already has the now lens: a first click on segment 0
    // would pass without writing anything.
    for (const auto& [segment, lens] :
         {std::pair{2, CanvasLens::quiet}, {1, CanvasLens::fading}, {0, CanvasLens::now}}) {
        QTest::mouseClick(p.pill.segments(), Qt::LeftButton, {}, segments[segment].center().toPoint());
        EXPECT_EQ(p.state.lens(), lens) << segment;
    }
    EXPECT_EQ(lensOfSegment(lensSegment(CanvasLens::quiet)), CanvasLens::quiet);
}

TEST(LensPill, ReportsItsHeightWhenLaidOut)
{
    Pills p;
    p.pill.show();
    p.pill.resize(p.pill.sizeHint());
    ASSERT_FALSE(p.heights.isEmpty());
    EXPECT_EQ(p.heights.last(), p.pill.height());
    EXPECT_GT(p.pill.height(), p.pill.segments()->sizeHint().height()) << "segments, caption and key";
}

} // namespace
} // namespace orvane
