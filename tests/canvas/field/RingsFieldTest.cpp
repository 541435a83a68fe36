/*
 * Pins down what the rings view draws, whom it finds under a point, and how a frame turns into
 * pixels. Most tests fill FieldInputs and FieldState, run drawField at the fixed time, and pick
 * draw operations out of the frame by shape, layer or person; two tests near the end go on to
 * paint images. motion.sync has to run before the frame for anyone whose dot should appear, since
 * a person without a node is skipped, while search and pin marks look only for an entry in
 * motion.positions.
 */
#include "canvas/field/RingsField.h"
#include "FieldTestKit.h"
#include "QtPrinters.h"
#include "canvas/field/FieldPainter.h"
#include "foundation/time/RelativeAge.h"
#include "graph/LensClassifier.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace orvane;
using namespace orvane::test;

namespace {

// Label and card positions below count on 6 units of width per character, so a ten-character name
// is 60 wide.
const FakeTextMeasurer kMeasurer;

// A frame at the fixed now, with the lens classes as given (so no rebuild replaces them).
FieldFrame frameOf(const FieldInputs& inputs, FieldState& state, QSizeF size = QSizeF(800, 600))
{
    // Tests that insert no classes therefore draw everybody as unknown, which the now lens shows
    // on the inner rings at the same 0.95 as active.
    state.lensCache.builtAt = fieldNow();
    return drawField(inputs, state, fieldNow(), size, kMeasurer);
}

// Everything but the people stays at its default: no pin, no search, no bottom inset and the now
// lens. Tests change single fields afterwards.
FieldInputs ringsInputsFor(const QList<Relationship>& people)
{
    FieldInputs inputs;
    inputs.setRelationships(people);
    return inputs;
}

// Works on any list of shapes that have a peerId. Order and repeats are kept, so comparing the
// result with a list also checks the draw order.
QStringList peerIdsOf(const auto& shapes)
{
    QStringList ids;
    for (const auto& shape : shapes)
        ids << shape.peerId;
    return ids;
}

TEST(RingsFieldTest, GeometryLeavesTheBottomInsetFree)
{
    struct Row {
        QSizeF size;
        double inset;
        double usable;
        double radius;
        QPointF centre;
    };
    // The radius is 0.45 of the smaller of width and usable height: 1000 by 600 gives 270, and 400
    // by 900 gives 180. The last three rows leave 0, 0.5 and -50 units of height, which are all
    // raised to 1, so the radius never reaches zero and the centre sits at 0.5.
    const Row rows[] = {
        {QSizeF(1000, 700), 100, 600, 270, QPointF(500, 300)}, {QSizeF(400, 900), 0, 900, 180, QPointF(200, 450)},
        {QSizeF(800, 100), 100, 1, 0.45, QPointF(400, 0.5)},   {QSizeF(800, 100), 99.5, 1, 0.45, QPointF(400, 0.5)},
        {QSizeF(800, 50), 100, 1, 0.45, QPointF(400, 0.5)},
    };
    for (const Row& row : rows) {
        // The trace shows the height before it is raised to 1, which tells the three floor rows
        // apart.
        SCOPED_TRACE(row.size.height() - row.inset);
        FieldInputs inputs = ringsInputsFor({});
        inputs.bottomInset = row.inset;
        FieldState state;
        const FieldFrame frame = frameOf(inputs, state, row.size);

        // The geometry is checked on its own first, then the frame against the same numbers, so a
        // frame that ignored the inset would fail even with fieldGeometry right.
        const FieldGeometry geometry = fieldGeometry(row.size, row.inset);
        EXPECT_EQ(geometry.usableHeight, row.usable);
        EXPECT_DOUBLE_EQ(geometry.baseRadius, row.radius);
        EXPECT_EQ(geometry.centre, row.centre);

        // The backdrop still covers the whole canvas.
        EXPECT_EQ(opsOf<GradientFillOp>(frame, FieldLayer::backdrop).at(0).area, QRectF(QPointF(0, 0), row.size));
        const auto rings = opsOf<CircleStrokeOp>(frame, FieldLayer::rings);
        ASSERT_EQ(rings.size(), 5u);
        // Each ring is a fixed share of the base radius. With a radius of 270 the outermost is
        // 259.2, which leaves a margin inside the usable area.
        const double fractions[] = {0.18, 0.38, 0.58, 0.78, 0.96};
        for (size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(rings[k].centre, row.centre);
            EXPECT_DOUBLE_EQ(rings[k].radius, fractions[k] * row.radius);
        }
    }
}

TEST(RingsFieldTest, DotSizesGrowWithTheScoreInsideAndComeFromTheHashOutside)
{
    struct Row {
        std::optional<qint64> ring;
        std::optional<double> score;
        double expected;
    };
    // Inside, the size fits 6 times log10 of the score plus one, held between 6 and 28. A score of
    // 99 gives 6 × 2 = 12, a score of 1 would give 1.8 and is raised to 6, and a million would
    // give 36 and is cut to 28. No score counts as the smallest dot, and ring 0 is sized like
    // rings 1 to 3.
    const Row inner[] = {
        {1, std::nullopt, 6}, {2, 1, 6}, {3, 9, 6}, {1, 99, 12}, {2, 999, 18}, {3, 1e6, 28}, {0, 99, 12},
    };
    for (const Row& row : inner) {
        SCOPED_TRACE(row.score.value_or(-1));
        EXPECT_NEAR(dotSize(fieldPerson(QStringLiteral("p"), row.ring, row.score)), row.expected, 1e-9);
    }
    const QString id = QStringLiteral("peer-042");
    // The same id and second argument as the sizing uses, so a change to either there shows up
    // here. With u at 0.5 a ring 4 dot would be 2.9 and a ring 5 dot 2.25.
    const double u = stableUnitHash(id, 7);
    // The score of 5000 must have no effect: outer sizes come from the id alone, so a dot keeps
    // its size from frame to frame. A person with no ring is sized like ring 5.
    EXPECT_DOUBLE_EQ(dotSize(fieldPerson(id, 4, 5000)), 2.2 + 1.4 * u);
    EXPECT_DOUBLE_EQ(dotSize(fieldPerson(id, 5, 5000)), 1.7 + 1.1 * u);
    EXPECT_DOUBLE_EQ(dotSize(fieldPerson(id, std::nullopt)), 1.7 + 1.1 * u);
}

TEST(RingsFieldTest, TargetOpacityByRingLensClassMuteSearchAndPalette)
{
    // none leaves the id set unset, while left sets one that lacks the person. The two differ:
    // without a search nobody is dimmed for being absent from it.
    enum class Search { none, matched, left };
    // The lens class goes straight to targetOpacity, so no cache or age takes part. Only the
    // matched rows spell out highlighted; the rest rely on its default of false.
    struct Row {
        const char* name;
        qint64 ring;
        CanvasLens lens;
        LensClass lensClass;
        bool muted;
        Search search;
        bool palette;
        double target;
        bool highlighted = false;
    };
    // Outer rows: msg_count_30d 0 gives a base of 0.6, times 0.7 on ring 4 and 0.55 on ring 5.
    const Row rows[] = {
        {"inner active", 2, CanvasLens::now, LensClass::active, false, Search::none, false, 0.95},
        {"inner fading", 2, CanvasLens::now, LensClass::fading, false, Search::none, false, 0.6},
        {"inner quiet", 1, CanvasLens::now, LensClass::quiet, false, Search::none, false, 0.18},
        {"inner unknown", 3, CanvasLens::now, LensClass::unknown, false, Search::none, false, 0.95},
        {"inner muted", 2, CanvasLens::now, LensClass::active, true, Search::none, false, 0.15},
        {"inner fading lens, fading", 2, CanvasLens::fading, LensClass::fading, false, Search::none, false, 1.0},
        {"inner fading lens, quiet", 2, CanvasLens::fading, LensClass::quiet, false, Search::none, false, 0.1},
        {"inner quiet lens, quiet", 2, CanvasLens::quiet, LensClass::quiet, false, Search::none, false, 1.0},
        {"inner quiet lens, active", 2, CanvasLens::quiet, LensClass::active, false, Search::none, false, 0.08},
        {"outer ring 5 now", 5, CanvasLens::now, LensClass::active, false, Search::none, false, 0.33},
        {"outer ring 4 now", 4, CanvasLens::now, LensClass::quiet, false, Search::none, false, 0.42},
        {"outer muted", 5, CanvasLens::now, LensClass::active, true, Search::none, false, 0.15 * 0.55},
        {"outer fading lens, fading", 5, CanvasLens::fading, LensClass::fading, false, Search::none, false, 0.95},
        {"outer fading lens, active", 5, CanvasLens::fading, LensClass::active, false, Search::none, false,
         0.12 * 0.33},
        {"outer quiet lens, quiet", 4, CanvasLens::quiet, LensClass::quiet, false, Search::none, false, 0.95},
        {"matched and dim", 2, CanvasLens::quiet, LensClass::active, false, Search::matched, false, 0.95, true},
        {"matched and bright", 2, CanvasLens::fading, LensClass::fading, false, Search::matched, true, 1.0, true},
        {"left out", 2, CanvasLens::now, LensClass::active, false, Search::left, false, 0.07},
        {"left out, palette open", 2, CanvasLens::now, LensClass::active, false, Search::left, true, 0.35 * 0.95},
        {"palette open, no search", 2, CanvasLens::now, LensClass::fading, false, Search::none, true, 0.35 * 0.6},
        {"palette open, outer", 5, CanvasLens::now, LensClass::active, false, Search::none, true, 0.35 * 0.33},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Relationship person = fieldPerson(QStringLiteral("p"), row.ring);
        person.user_muted = row.muted;
        FieldInputs inputs = ringsInputsFor({person});
        inputs.lens = row.lens;
        inputs.paletteOpen = row.palette;
        if (row.search == Search::matched)
            inputs.highlightedIds = QSet<QString>{QStringLiteral("p")};
        if (row.search == Search::left)
            inputs.highlightedIds = QSet<QString>{QStringLiteral("other")};
        const TargetOpacity target = targetOpacity(person, row.lensClass, inputs);
        // The products are floating point, so the target is compared with a tolerance, while the
        // flag is exact.
        EXPECT_NEAR(target.target, row.target, 1e-12);
        EXPECT_EQ(target.highlighted, row.highlighted);
    }
}

TEST(RingsFieldTest, PeopleDrawInTheirColourUnlessTheSearchLeavesThemOut)
{
    // The capital letter is deliberate input: the context is matched without regard to case.
    Relationship personal = fieldPerson(QStringLiteral("a"), 2, 50);
    personal.context = QStringLiteral("Personal");
    Relationship professional = fieldPerson(QStringLiteral("b"), 2, 50);
    professional.context = QStringLiteral("professional");
    Relationship family = fieldPerson(QStringLiteral("c"), 2, 50);
    family.context = QStringLiteral("family");
    Relationship nodeless = fieldPerson(QStringLiteral("d"), 2, 50);

    FieldInputs inputs = ringsInputsFor({personal, professional, family, nodeless});
    FieldState state;
    // The fourth person is left out here, so they are among the inputs but have no node.
    state.motion.sync({personal, professional, family});
    EXPECT_EQ(opsFor<CircleFillOp>(frameOf(inputs, state), QStringLiteral("a"))[0].paint.role,
              FieldRole::contextPersonal);

    // Now only "b" is in the search. The same state serves both frames, so a colour change can
    // come only from the inputs.
    inputs.highlightedIds = QSet<QString>{QStringLiteral("b")};
    const FieldFrame frame = frameOf(inputs, state);
    EXPECT_EQ(opsFor<CircleFillOp>(frame, QStringLiteral("a"))[0].paint.role, FieldRole::dimmedDot);
    EXPECT_EQ(opsFor<CircleFillOp>(frame, QStringLiteral("b"))[0].paint.role, FieldRole::contextProfessional);
    EXPECT_EQ(opsFor<CircleFillOp>(frame, QStringLiteral("c"))[0].paint.role, FieldRole::dimmedDot);
    // Without a node a person is not drawn at all.
    EXPECT_TRUE(opsFor<CircleFillOp>(frame, QStringLiteral("d")).empty());
    // Drawing must not invent a position for someone without a node, or marks and hit tests would
    // start to find them.
    EXPECT_FALSE(state.motion.positions.contains(QStringLiteral("d")));
}

TEST(RingsFieldTest, AFadedOutDotKeepsItsPositionAndItsPinnedMarks)
{
    // Muted, on ring 5, outside the fading lens: 0.12 × 0.15 × 0.55 = 0.0099.
    Relationship faded = fieldPerson(QStringLiteral("f"), 5);
    // Being muted, outer and outside the lens together pushes the opacity under the limit for
    // drawing a dot. One of the three alone would leave it higher.
    faded.user_muted = true;
    FieldInputs inputs = ringsInputsFor({faded});
    inputs.lens = CanvasLens::fading;
    inputs.pinnedId = QStringLiteral("f");
    FieldState state;
    // Creates the node that gives the person a position. Without it there would be neither a dot
    // nor a pinned ring, and the test could not tell fading from absence.
    state.motion.sync(inputs.relationships());

    const FieldFrame frame = frameOf(inputs, state);
    EXPECT_TRUE(opsOf<CircleFillOp>(frame, FieldLayer::people).empty());
    // Asserted before the lookup below, because value() on a missing key returns a default point
    // instead of failing.
    ASSERT_TRUE(state.motion.positions.contains(QStringLiteral("f")));
    const auto pinned = opsOf<CircleStrokeOp>(frame, FieldLayer::pinnedMarks);
    ASSERT_EQ(pinned.size(), 1u);
    // The ring sits at the stored position although no dot was drawn there, so a pinned person can
    // still be found after fading out.
    EXPECT_EQ(pinned[0].centre, state.motion.positions.value(QStringLiteral("f")));
}

TEST(RingsFieldTest, ChromeDimsWithThePaletteAndDashesOnFirstRun)
{
    // g is the opacity shared by the rings and the centre marker. The palette alone lowers it to
    // 0.35; a first run changes the ring colour and dashes but not the opacity.
    struct Row {
        bool palette;
        bool firstRun;
        double g;
        FieldRole ring;
    };
    for (const Row& row : {Row{false, false, 1.0, FieldRole::ring}, Row{true, false, 0.35, FieldRole::ring},
                           Row{false, true, 1.0, FieldRole::rule}, Row{true, true, 0.35, FieldRole::rule}}) {
        SCOPED_TRACE(testing::Message() << "palette " << row.palette << ", first run " << row.firstRun);
        FieldInputs inputs = ringsInputsFor({});
        inputs.paletteOpen = row.palette;
        inputs.firstRun = row.firstRun;
        FieldState state;
        const FieldFrame frame = frameOf(inputs, state);

        // Nobody to draw: the backdrop, five rings and the centre marker only.
        ASSERT_EQ(frame.ops.size(), 1u + 5u + 3u);
        for (const CircleStrokeOp& ring : opsOf<CircleStrokeOp>(frame, FieldLayer::rings)) {
            EXPECT_EQ(ring.paint, (FieldPaint{row.ring, row.g}));
            EXPECT_EQ(ring.dashed, row.firstRun);
            EXPECT_EQ(ring.lineWidth, 1);
        }
        // The backdrop keeps full strength in all four rows; only what lies on top of it dims.
        EXPECT_EQ(opsOf<GradientFillOp>(frame, FieldLayer::backdrop).at(0).paint,
                  (FieldPaint{FieldRole::backdropGlow, 1}));
        EXPECT_EQ(opsOf<GradientFillOp>(frame, FieldLayer::centre).at(0).paint,
                  (FieldPaint{FieldRole::centreGlow, row.g}));
        EXPECT_EQ(opsOf<CircleFillOp>(frame, FieldLayer::centre).at(0).paint,
                  (FieldPaint{FieldRole::centreDot, row.g}));
        // Kept as a copy, so it does not depend on how long the list from opsOf lives.
        const TextOp you = opsOf<TextOp>(frame, FieldLayer::centre).at(0);
        EXPECT_EQ(you.text, QStringLiteral("You"));
        EXPECT_EQ(you.paint, (FieldPaint{FieldRole::inkSecondary, row.g}));
        // On an 800 by 600 canvas without an inset the centre is (400, 300), and the caption sits
        // 19 below it.
        EXPECT_EQ(you.at, QPointF(400, 300 + 19));
    }
}

TEST(RingsFieldTest, SearchMarksTheFirstFourteenInPaletteOrder)
{
    // Everyone's name matches; the palette puts closer rings first, then more messages.
    QList<Relationship> people;
    // The ring runs 3, 2, 1 in turn, so neither input order nor id order matches the expected
    // order. Six people land on ring 1 and seven each on rings 2 and 3.
    for (int i = 0; i < 20; ++i) {
        Relationship r = fieldPerson(QStringLiteral("match-%1").arg(i, 2, 10, QLatin1Char('0')), 3 - i % 3, 10);
        r.msg_count_lifetime = i;
        people << r;
    }
    FieldInputs inputs = ringsInputsFor(people);
    inputs.highlightedIds = QSet<QString>();
    for (const Relationship& r : people)
        inputs.highlightedIds->insert(r.peer_id);
    // The stray spaces, capitals and newline must not stop the names from matching.
    inputs.highlightQuery = QStringLiteral("  MATCH \n");
    FieldState state;
    state.motion.sync(people);

    QList<Relationship> expected = people;
    // Spells out the expected order apart from the code under test. Ring 1 gives 17, 14, 11, 8, 5,
    // 2, ring 2 gives 19, 16, 13, 10, 7, 4, 1, and the fourteenth place goes to 18 from ring 3. No
    // two people share both ring and message count, so there are no ties. Reading the tier without
    // a check is fine because everyone here was given a ring.
    std::stable_sort(expected.begin(), expected.end(), [](const Relationship& a, const Relationship& b) {
        const int ra = static_cast<int>(*a.effective_tier);
        const int rb = static_cast<int>(*b.effective_tier);
        return ra != rb ? ra < rb : a.msg_count_lifetime > b.msg_count_lifetime;
    });
    QStringList first14;
    for (int i = 0; i < 14; ++i)
        first14 << expected[i].peer_id;

    // Circles are compared, not labels, because a label that would overlap another is dropped
    // while its circle stays.
    EXPECT_EQ(peerIdsOf(opsOf<CircleStrokeOp>(frameOf(inputs, state), FieldLayer::searchMarks)), first14);
}

TEST(RingsFieldTest, SearchLabelsStayOnTheCanvasAndNeverOverlap)
{
    // Positions without motion nodes: the marks read positions only, and no dot moves them.
    struct Mark {
        QString id;
        QString name;
        QPointF at;
    };
    // circles lists who gets a ring, in order; labels lists who also gets a name, with the left
    // edge of the text. The two lists differ when a label finds no room.
    struct Row {
        const char* name;
        double width;
        QList<Mark> marks;
        QStringList circles;
        QList<std::pair<QString, double>> labels; // id, x
    };
    const QString tenChars = QStringLiteral("Ten chars!");
    const QString thirtyChars = QStringLiteral("A name thirty characters long.");
    // A label starts 13 past the dot's centre: 6 for the dot and 7 of gap. It may end no later
    // than 4 before the canvas edge: 323 + 13 + 60 = 396 just fits on 400, while 325 would end at
    // 398 and so moves to the left side, at 252. If the left side starts below 4 it is raised to
    // 4. In the overlap row "b" is dropped because of "a", and "c" is still drawn, because a
    // dropped label blocks nobody.
    const Row rows[] = {
        {"right of the dot", 400, {{"a", tenChars, {100, 100}}}, {"a"}, {{"a", 100 + 6 + 7}}},
        {"left near the right edge", 400, {{"a", tenChars, {350, 100}}}, {"a"}, {{"a", 350 - 6 - 7 - 60}}},
        {"ending exactly 4 before the edge", 400, {{"a", tenChars, {323, 100}}}, {"a"}, {{"a", 323 + 13}}},
        {"ending 2 before the edge", 400, {{"a", tenChars, {325, 100}}}, {"a"}, {{"a", 325 - 13 - 60}}},
        {"wider than the canvas", 150, {{"a", thirtyChars, {75, 100}}}, {"a"}, {{"a", 4}}},
        {"raised to the left margin", 100, {{"a", tenChars, {60, 100}}}, {"a"}, {{"a", 4}}},
        {"an overlap is left out",
         400,
         {{"a", tenChars, {100, 100}}, {"b", tenChars, {104, 110}}, {"c", tenChars, {100, 120}}},
         {"a", "b", "c"},
         {{"a", 113}, {"c", 113}}},
        {"no position, no mark", 400, {{"a", tenChars, {100, 100}}, {"z", tenChars, {}}}, {"a"}, {{"a", 113}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QList<Relationship> people;
        FieldState state;
        for (const Mark& mark : row.marks) {
            Relationship r = fieldPerson(mark.id, 1); // dot size 6
            r.display_name = mark.name;
            people << r;
            // The person "z" stays among the inputs and the search but gets no position, so
            // neither a circle nor a label may appear.
            if (mark.id != u"z")
                state.motion.positions.insert(mark.id, mark.at);
        }
        FieldInputs inputs = ringsInputsFor(people);
        inputs.highlightedIds = QSet<QString>();
        for (const Relationship& r : people)
            inputs.highlightedIds->insert(r.peer_id);
        const FieldFrame frame = frameOf(inputs, state, QSizeF(row.width, 600));

        const auto circles = opsOf<CircleStrokeOp>(frame, FieldLayer::searchMarks);
        EXPECT_EQ(peerIdsOf(circles), row.circles);
        for (const CircleStrokeOp& circle : circles) {
            EXPECT_EQ(circle.radius, 6 + 3);
            EXPECT_EQ(circle.paint, (FieldPaint{FieldRole::highlightRing, 1}));
        }
        const auto labels = opsOf<TextOp>(frame, FieldLayer::searchMarks);
        // Stops the test on a wrong count, since the loop below indexes both lists together.
        ASSERT_EQ(labels.size(), static_cast<size_t>(row.labels.size()));
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(labels[i].peerId, row.labels[static_cast<qsizetype>(i)].first);
            EXPECT_EQ(labels[i].at.x(), row.labels[static_cast<qsizetype>(i)].second);
            // Only the horizontal place is adjusted to make a label fit; it stays level with its
            // dot.
            EXPECT_EQ(labels[i].at.y(), state.motion.positions.value(labels[i].peerId).y());
            EXPECT_EQ(labels[i].alignment, TextAlignment::leadingCentred);
        }
    }
}

TEST(RingsFieldTest, PinnedPersonGetsASpokeItsTopNeighboursAndARing)
{
    // A score of 99 gives a dot of 12, from which the ring radius at the end follows.
    QList<Relationship> people{fieldPerson(QStringLiteral("pin"), 2, 99)};
    // Pairs of id and ring. The order matters as little as the weights decide: neighbours are
    // ranked by the numbers in the table below, not by ring.
    const QList<std::pair<const char*, qint64>> rings{{"n1", 1}, {"n2", 2}, {"n3", 3}, {"n4", 4},
                                                      {"n5", 3}, {"n6", 2}, {"n7", 1}, {"n8", 2}};
    for (const auto& [id, ring] : rings)
        people << fieldPerson(QString::fromLatin1(id), ring);
    FieldInputs inputs = ringsInputsFor(people);
    inputs.pinnedId = QStringLiteral("pin");
    // n4 is on ring 4 and "ghost" is unknown; n2/n3 and n6/n7/n8 tie and keep their order.
    inputs.coChannelNeighbors.insert(QStringLiteral("pin"), {{QStringLiteral("n1"), 1},
                                                             {QStringLiteral("n2"), 5},
                                                             {QStringLiteral("ghost"), 9},
                                                             {QStringLiteral("n3"), 5},
                                                             {QStringLiteral("n4"), 8},
                                                             {QStringLiteral("n6"), 2},
                                                             {QStringLiteral("n7"), 2},
                                                             {QStringLiteral("n8"), 2},
                                                             {QStringLiteral("n5"), 7}});
    FieldState state;
    state.motion.sync(people);

    QStringList neighbours;
    // Heaviest first, at most five. "ghost" with 9 and "n4" with 8 lead the table but do not
    // qualify, so the list opens with n5 at 7, then n2 and n3 at 5, then n6 and n7 at 2. n8 ties
    // with those two but comes later, and n1 with 1 is too light.
    for (const Relationship* r : pinnedNeighbours(*inputs.byID(QStringLiteral("pin")), inputs))
        neighbours << r->peer_id;
    const QStringList expected{"n5", "n2", "n3", "n6", "n7"};
    EXPECT_EQ(neighbours, expected);

    const FieldFrame frame = frameOf(inputs, state);
    // Read after the frame is drawn, so that it is the position the marks were drawn from.
    const QPointF q = state.motion.positions.value(QStringLiteral("pin"));
    const auto lines = opsOf<LineOp>(frame, FieldLayer::pinnedMarks);
    // One spoke from the centre plus five links. The spoke comes first, which the checks below
    // rely on.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].from, fieldGeometry(QSizeF(800, 600), 0).centre);
    EXPECT_EQ(lines[0].to, q);
    EXPECT_EQ(lines[0].paint, (FieldPaint{FieldRole::spoke, 1}));
    // Skips the spoke, then checks that the links follow the same ranking as pinnedNeighbours.
    EXPECT_EQ(peerIdsOf(std::vector<LineOp>(lines.begin() + 1, lines.end())), expected);
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].from, q);
        EXPECT_EQ(lines[i].to, state.motion.positions.value(lines[i].peerId));
        EXPECT_EQ(lines[i].paint, (FieldPaint{FieldRole::link, 1}));
    }
    const auto ring = opsOf<CircleStrokeOp>(frame, FieldLayer::pinnedMarks);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_DOUBLE_EQ(ring[0].radius, 12 + 3);
    EXPECT_EQ(ring[0].lineWidth, 2);
    EXPECT_EQ(ring[0].paint, (FieldPaint{FieldRole::selectedRing, 1}));
}

TEST(RingsFieldTest, PinnedRingSizeAndWhenNoMarksAreDrawn)
{
    const Relationship outer = fieldPerson(QStringLiteral("outer"), 5);
    const Relationship nowhere = fieldPerson(QStringLiteral("nowhere"), 1);
    struct Row {
        const char* name;
        QString pin;
        std::optional<double> ringRadius;
    };
    // A ring 5 dot is smaller than 4, so a ring built on its real size would be tight around it;
    // the size is raised to 4 before the gap of 3 is added. The other two rows must draw nothing:
    // one id belongs to nobody, the other person has no position.
    const Row rows[] = {
        {"an outer dot counts as at least 4", QStringLiteral("outer"), 4 + 3},
        {"an unknown pin", QStringLiteral("ghost"), std::nullopt},
        {"a pin without a position", QStringLiteral("nowhere"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FieldInputs inputs = ringsInputsFor({outer, nowhere});
        inputs.pinnedId = row.pin;
        FieldState state;
        // Only the outer person gets a node, which leaves "nowhere" known to the inputs but
        // without a place.
        state.motion.sync({outer});
        const FieldFrame frame = frameOf(inputs, state);
        const auto ring = opsOf<CircleStrokeOp>(frame, FieldLayer::pinnedMarks);
        if (!row.ringRadius) {
            EXPECT_TRUE(ring.empty());
            // The spoke and links must go along with the ring, or lines would lead to a point
            // nobody occupies.
            EXPECT_TRUE(opsOf<LineOp>(frame, FieldLayer::pinnedMarks).empty());
            continue;
        }
        ASSERT_EQ(ring.size(), 1u);
        EXPECT_DOUBLE_EQ(ring[0].radius, *row.ringRadius);
    }
}

TEST(RingsFieldTest, PersonAtHitsTheNearestDotEdgeWithinItsTolerance)
{
    // Inner dots are 6 in radius at these scores; `out` sits on ring 4 with its hashed size.
    const QList<Relationship> people{fieldPerson("in", 2),    fieldPerson("out", 4),    fieldPerson("faint", 1),
                                     fieldPerson("first", 1), fieldPerson("second", 3), fieldPerson("unplaced", 1)};
    const FieldInputs inputs = ringsInputsFor(people);
    FieldState state;
    // Sets position and opacity by hand, so each hit test depends on exactly these values and no
    // frame has to be drawn first.
    const auto place = [&](const QString& peer, QPointF at, double alpha) {
        state.motion.positions.insert(peer, at);
        state.alpha.alphas.insert(peer, alpha);
    };
    place("in", {100, 100}, 1);
    place("out", {300, 100}, 0.5);
    place("faint", {500, 100}, 0.08);
    // Overlapping dots 10 apart.
    place("first", {100, 300}, 0.09);
    place("second", {110, 300}, 1);
    // An opacity without a position: this person must be passed over, not found at a default
    // point.
    state.alpha.alphas.insert("unplaced", 1);
    // An outer size depends on the id, so the rows measure from the actual edge and not from a
    // fixed number.
    const double outer = dotSize(people[1]);
    // Every inner row below assumes a dot of 6, so a changed size stops the test here instead of
    // failing the rows one by one.
    ASSERT_DOUBLE_EQ(dotSize(people[0]), 6);

    const struct {
        const char* name;
        QPointF at;
        QString hit;
    } rows[] = {
        {"3 outside an inner dot", {109, 100}, "in"},
        {"5 outside an inner dot", {111, 100}, ""},
        {"5 outside an outer dot", {300, 100 + outer + 5}, "out"},
        {"7 outside an outer dot", {300, 100 + outer + 7}, ""},
        {"a dot shown at 0.08", {500, 100}, ""},
        {"deeper inside the first", {103, 300}, "first"},
        {"deeper inside the second", {107, 300}, "second"},
        {"an exact tie", {105, 300}, "first"},
        {"outside both, nearer the second", {118, 300}, "second"},
        {"nowhere near", {700, 500}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Relationship* found = personAt(inputs, state, row.at);
        // A miss comes back as null, so the id is read only from a real hit.
        EXPECT_EQ(found ? found->peer_id : QString(), row.hit);
    }
}

TEST(RingsFieldTest, HoverCardSizeTextsAndPlacement)
{
    struct Row {
        const char* name;
        qint64 ring;
        std::optional<QString> lastContact;
        QPointF at;
        QString detail;
        QPointF corner;
    };
    // "Ada Okafor" is 60 wide, the detail 6 a character; the canvas is 400 wide.
    const Row rows[] = {
        {"open field", 2, fieldNow().addDays(-3).toString(Qt::ISODate), {100, 100}, "T2 · 3d ago", {114, 72}},
        {"ring 5 without a timestamp", 5, std::nullopt, {100, 100}, "T5 · Never", {114, 72}},
        {"near the right edge and the top",
         1,
         QStringLiteral("garbled"),
         {390, 10},
         "T1 · Never",
         {400 - (60 + 60 + 24) - 8, 4}},
        {"the left margin", 3, std::nullopt, {-20, 300}, "T3 · Never", {4, 272}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Relationship person = fieldPerson(QStringLiteral("h"), row.ring);
        person.display_name = QStringLiteral("Ada Okafor");
        person.last_interaction_ts = row.lastContact;
        QList<FieldOp> ops;
        drawHoverCard(ops, person, row.at, 400, ColorScheme::light, fieldNow(), kMeasurer);
        // Wraps the bare list in a frame only so that opsOf can search it.
        const FieldFrame frame{QSizeF(400, 600), ops};

        const auto ring = opsOf<CircleStrokeOp>(frame);
        ASSERT_EQ(ring.size(), 1u);
        EXPECT_DOUBLE_EQ(ring[0].radius, dotSize(person) + 2);
        EXPECT_EQ(ring[0].paint, (FieldPaint{FieldRole::lensRing, 1}));
        const auto texts = opsOf<TextOp>(frame);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].text, QStringLiteral("Ada Okafor"));
        EXPECT_EQ(texts[1].text, row.detail);
        // The middle dot is a single character in a QString, so it counts for 6 like any other.
        const double detailWidth = 6.0 * row.detail.size();
        const auto card = opsOf<CardOp>(frame);
        ASSERT_EQ(card.size(), 1u);
        EXPECT_EQ(card[0].rect, QRectF(row.corner, QSizeF(60 + detailWidth + 24, 22)));
        // Both texts are anchored halfway down the card's 22. The detail follows the name after a
        // gap of 6: 8 + 60 + 6 = 74.
        EXPECT_EQ(texts[0].at, row.corner + QPointF(8, 11));
        EXPECT_EQ(texts[1].at, row.corner + QPointF(14 + 60, 11));
        EXPECT_EQ(texts[1].paint, (FieldPaint{FieldRole::inkMuted, 1}));
        EXPECT_EQ(card[0].fill, (FieldPaint{FieldRole::cardFill, 0.97}));
        EXPECT_EQ(card[0].border, (FieldPaint{FieldRole::labelLine, 1}));
        EXPECT_TRUE(card[0].shadow);
    }
}

TEST(RingsFieldTest, HoverCardOnlyForAShownUnpinnedPerson)
{
    struct Row {
        const char* name;
        std::optional<double> alpha;
        bool pinned;
        bool card;
    };
    // The limit lies right at 0.05: that value hides the card and 0.06 shows it. A person with no
    // stored opacity counts as not shown, and a pinned one gets no card however bright they are.
    const Row rows[] = {
        {"shown", 0.06, false, true},
        {"faded to 0.05", 0.05, false, false},
        {"never shown", std::nullopt, false, false},
        {"pinned", 0.9, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FieldInputs inputs = ringsInputsFor({fieldPerson(QStringLiteral("h"), 2)});
        if (row.pinned)
            inputs.pinnedId = QStringLiteral("h");
        FieldState state;
        state.motion.hoverID = QStringLiteral("h");
        // Only a position is set, not a node, so the frame leaves the opacity from the row as it
        // is.
        state.motion.positions.insert(QStringLiteral("h"), QPointF(200, 200));
        if (row.alpha)
            state.alpha.alphas.insert(QStringLiteral("h"), *row.alpha);
        const FieldFrame frame = frameOf(inputs, state);
        EXPECT_EQ(opsOf<CardOp>(frame, FieldLayer::hoverCard).size(), row.card ? 1u : 0u);
    }
    // Dark cards have no shadow.
    QList<FieldOp> ops;
    // Called directly, since the shadow depends on the colour scheme alone and needs no hover
    // state.
    drawHoverCard(ops, fieldPerson(QStringLiteral("h"), 2), QPointF(50, 50), 400, ColorScheme::dark, fieldNow(),
                  kMeasurer);
    EXPECT_FALSE(opsOf<CardOp>(FieldFrame{QSizeF(400, 400), ops}).at(0).shadow);
}

TEST(RingsFieldTest, InitialsOnLargeBrightInnerDotsInTheSchemesColour)
{
    struct Row {
        const char* name;
        double score;
        LensClass lensClass;
        ColorScheme scheme;
        std::optional<FieldPaint> label;
    };
    // Targets under the now lens: active 0.95, fading 0.6, quiet 0.18.
    const Row rows[] = {
        {"bright, light", 99, LensClass::active, ColorScheme::light, FieldPaint{FieldRole::white, 1.0}},
        {"half, light", 99, LensClass::fading, ColorScheme::light, FieldPaint{FieldRole::ink, 0.85}},
        {"half, dark", 99, LensClass::fading, ColorScheme::dark, FieldPaint{FieldRole::white, 0.7}},
        {"faint", 99, LensClass::quiet, ColorScheme::light, std::nullopt},
        {"small", 10, LensClass::active, ColorScheme::light, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Relationship person = fieldPerson(QStringLiteral("i"), 1, row.score);
        person.display_name = QStringLiteral("ada okafor");
        FieldInputs inputs = ringsInputsFor({person});
        inputs.colorScheme = row.scheme;
        FieldState state;
        state.motion.sync({person});
        // Written straight into the cache; it survives because frameOf marks the cache as just
        // built.
        state.lensCache.classes.insert(QStringLiteral("i"), row.lensClass);
        const auto labels = opsOf<TextOp>(frameOf(inputs, state), FieldLayer::people);
        if (!row.label) {
            EXPECT_TRUE(labels.empty());
            continue;
        }
        ASSERT_EQ(labels.size(), 1u);
        // The name is in lower case, so this also checks that initials are raised to capitals.
        EXPECT_EQ(labels[0].text, QStringLiteral("AO"));
        EXPECT_EQ(labels[0].alignment, TextAlignment::centre);
        // Role and opacity are compared apart, because only the opacity needs a tolerance.
        EXPECT_EQ(labels[0].paint.role, row.label->role);
        EXPECT_NEAR(labels[0].paint.alpha, row.label->alpha, 1e-12);
        EXPECT_EQ(labels[0].font, FieldFonts::initials());
    }
}

// Everything at once: a fading-lens frame with a search, a pin and a hover.
struct BusyField {
    FieldInputs inputs;
    FieldState state;

    // Each person brings out different layers. "a" was last in touch 30 days ago, between the 14
    // and 180 day limits, so they count as fading; a score of 500 makes the dot about 16 and
    // leaves room for initials. "b" is pinned, linked to "a" and left out of the search. "c" is
    // hovered and not pinned, which the hover card requires. The nodes are synced last, once the
    // inputs hold the people.
    BusyField()
    {
        Relationship fading = fieldPerson(QStringLiteral("a"), 1, 500);
        fading.context = QStringLiteral("personal");
        fading.peak_tier = 1;
        fading.last_interaction_ts = fieldNow().addDays(-30).toString(Qt::ISODate);
        Relationship pinned = fieldPerson(QStringLiteral("b"), 2, 40);
        pinned.context = QStringLiteral("group");
        Relationship outer = fieldPerson(QStringLiteral("c"), 4);
        outer.context = QStringLiteral("professional");
        outer.display_name = QStringLiteral("c@example.com");
        inputs.setRelationships({fading, pinned, outer});
        inputs.lens = CanvasLens::fading;
        inputs.pinnedId = QStringLiteral("b");
        inputs.highlightedIds = QSet<QString>{QStringLiteral("a"), QStringLiteral("c")};
        inputs.highlightQuery = QStringLiteral("a");
        inputs.coChannelNeighbors.insert(QStringLiteral("b"), {{QStringLiteral("a"), 3}});
        state.motion.sync(inputs.relationships());
        state.motion.hoverID = QStringLiteral("c");
    }
};

TEST(RingsFieldTest, AFrameListsItsLayersInDrawOrder)
{
    BusyField field;
    // Calls drawField directly and not through frameOf, so the untouched cache counts as out of
    // date and is filled from the people. Without that rebuild "a" would have no fading class and
    // no lens outline.
    const FieldFrame frame = drawField(field.inputs, field.state, fieldNow(), QSizeF(800, 600), kMeasurer);

    std::vector<FieldLayer> layers;
    // Folds each run of operations on one layer into a single entry. A layer that was left and
    // entered again would appear twice and fail the comparison.
    for (const FieldOp& op : frame.ops) {
        if (layers.empty() || layers.back() != op.layer)
            layers.push_back(op.layer);
    }
    const std::vector<FieldLayer> expected{FieldLayer::backdrop,    FieldLayer::rings,       FieldLayer::people,
                                           FieldLayer::searchMarks, FieldLayer::pinnedMarks, FieldLayer::hoverCard,
                                           FieldLayer::centre};
    EXPECT_EQ(layers, expected);

    // Each person in turn: dot, lens outline, initials.
    std::vector<std::pair<QString, std::size_t>> people;
    for (const FieldOp& op : frame.ops) {
        if (op.layer == FieldLayer::people)
            people.emplace_back(std::visit(
                                    [](const auto& s) {
                                        // Shapes without an owner yield a null id. There is no
                                        // else branch, so for shapes with a peerId both returns
                                        // take part in deducing the type and have to agree on
                                        // QString.
                                        if constexpr (requires { s.peerId; })
                                            return s.peerId;
                                        return QString();
                                    },
                                    op.shape),
                                op.shape.index());
    }
    using Kinds = std::vector<std::pair<QString, std::size_t>>;
    // Positions of the shape types inside the variant. They have to be changed along with it if
    // its alternatives are reordered.
    const std::size_t fill = 2, stroke = 1, text = 4;
    // Only "a" is both fading and large enough, so only they get an outline and initials. The
    // other two are a plain dot each.
    EXPECT_EQ(people, (Kinds{{"a", fill}, {"a", stroke}, {"a", text}, {"b", fill}, {"c", fill}}));
}

TEST(RingsFieldTest, RolesResolveInEveryAppearanceAndAFramePaints)
{
    // Compares addresses: both roles must lead to the same palette entry, not merely to equal
    // colours.
    EXPECT_EQ(&fieldColor(FieldRole::dimmedDot), &OVPalette::contextOther());
    // Case is ignored, and an unlisted or absent context falls back to contextOther.
    for (const auto& [context, role] : std::initializer_list<std::pair<std::optional<QString>, FieldRole>>{
             {QStringLiteral("PERSONAL"), FieldRole::contextPersonal},
             {QStringLiteral("professional"), FieldRole::contextProfessional},
             {QStringLiteral("Group"), FieldRole::contextGroup},
             {QStringLiteral("family"), FieldRole::contextOther},
             {std::nullopt, FieldRole::contextOther}})
        EXPECT_EQ(contextRole(context), role) << context.value_or(QStringLiteral("none")).toStdString();

    BusyField field;
    const FieldFrame frame = drawField(field.inputs, field.state, fieldNow(), QSizeF(640, 480), kMeasurer);
    std::set<FieldRole> roles;
    for (const FieldOp& op : frame.ops) {
        // Gathers the colours a frame really uses. The requires checks let one visitor handle
        // shapes with a paint, cards with a fill and a border, and shapes with neither.
        std::visit(
            [&roles](const auto& s) {
                if constexpr (requires { s.paint; })
                    roles.insert(s.paint.role);
                if constexpr (requires { s.fill; }) {
                    roles.insert(s.fill.role);
                    roles.insert(s.border.role);
                }
            },
            op.shape);
    }
    // Keeps the loop below from passing on a nearly empty frame: with few roles collected it would
    // check little.
    EXPECT_GE(roles.size(), 14u);

    // One painter for both: its kept layers follow the appearance.
    FieldPainter fieldPainter;
    // Light comes first and dark second with the same painter, so a layer kept from the light pass
    // would give the wrong colours in the dark one.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(static_cast<int>(appearance));
        for (const FieldRole role : roles)
            EXPECT_TRUE(fieldColor(role).resolve(appearance).isValid()) << static_cast<int>(role);
        QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
        // Starts transparent, so the paper colour checked below can only come from the painter.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        fieldPainter.paint(painter, frame, appearance);
        // Painting is finished before any pixel is read.
        painter.end();
        // The ground is paper, and the centre dot is drawn over it.
        EXPECT_EQ(image.pixelColor(2, 2).rgb(), OVPalette::paper().resolve(appearance).rgb());
        // The middle of the canvas, (320, 240). The centre layer is drawn last, so nothing covers
        // the dot, and the caption lies clear of it below.
        const QPoint centre = fieldGeometry(QSizeF(640, 480), 0).centre.toPoint();
        EXPECT_EQ(image.pixelColor(centre).rgb(), OVPalette::inkFill().resolve(appearance).rgb());
    }
}

} // namespace

namespace {

// The people's dots and rings are drawn as copies of cached images, placed to a quarter pixel: they must land where
// a plain antialiased draw puts them, at any fraction of a pixel and under a moved painter.
TEST(RingsFieldTest, CachedDotsAndRingsMatchAPlainDraw)
{
    const Appearance appearance = Appearance::light;
    // A whole-pixel shift, so it leaves the fractions of the centres unchanged while still showing
    // whether cached images follow the painter.
    const QPointF moved(7, 3);
    FieldFrame frame{.size = QSizeF(120, 60), .ops = {}};
    struct Shape {
        QPointF centre;
        double radius;
        double lineWidth; // 0: a dot
        FieldRole role;
    };
    // The fractions cover different roundings. To the nearest quarter 20.3 becomes 20.25 and 55.85
    // becomes 55.75, while 90.5 and 40.25 already fit. Two of the rings lie around a dot at the
    // same centre, as they do in a real frame.
    const Shape shapes[] = {
        {{20.3, 20.6}, 6, 0, FieldRole::contextPersonal}, {{20.3, 20.6}, 8, 2, FieldRole::lensRing},
        {{55.85, 31.1}, 3.5, 0, FieldRole::contextGroup}, {{55.85, 31.1}, 6.5, 2, FieldRole::highlightRing},
        {{90.5, 40.25}, 10, 1, FieldRole::selectedRing},
    };
    for (const Shape& s : shapes) {
        const FieldPaint paint{.role = s.role, .alpha = 1};
        if (s.lineWidth > 0)
            frame.ops.append(FieldOp{
                FieldLayer::people,
                CircleStrokeOp{
                    .centre = s.centre, .radius = s.radius, .lineWidth = s.lineWidth, .paint = paint, .peerId = {}}});
        else
            frame.ops.append(
                FieldOp{FieldLayer::people,
                        CircleFillOp{.centre = s.centre, .radius = s.radius, .paint = paint, .peerId = {}}});
    }

    // Larger than the frame even after the shift, which ends at 127 by 63, so no shape is cut off
    // by the image edge.
    const QSize pixels(140, 70);
    QImage cached(pixels, QImage::Format_ARGB32_Premultiplied);
    // Both images start from the same paper colour, so pixels the frame does not cover cannot
    // differ.
    cached.fill(OVPalette::paper().resolve(appearance));
    {
        QPainter painter(&cached);
        painter.translate(moved);
        // A new painter holds no images from earlier draws. The block around it ends the QPainter
        // before the image is read.
        FieldPainter().paint(painter, frame, appearance);
    }
    QImage plain(pixels, QImage::Format_ARGB32_Premultiplied);
    plain.fill(OVPalette::paper().resolve(appearance));
    {
        QPainter painter(&plain);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(moved);
        // Repeats the ground that the field painter lays under its shapes, in the same moved
        // coordinates.
        painter.fillRect(QRectF(QPointF(0, 0), frame.size), OVPalette::paper().resolve(appearance));
        for (const Shape& s : shapes) {
            const QColor colour = fieldColor(s.role).resolve(appearance);
            if (s.lineWidth > 0) {
                // The pen is centred on the outline: radius 8 with width 2 covers 7 to 9. The
                // cached rings have to use the same meaning of radius.
                painter.setPen(QPen(colour, s.lineWidth));
                painter.setBrush(Qt::NoBrush);
            } else {
                // Without this the default pen would add an outline and make the dot wider than
                // its radius.
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
            }
            painter.drawEllipse(s.centre, s.radius, s.radius);
        }
    }
    // A quarter-pixel placement moves an edge by at most an eighth of a pixel; a misplaced image by a pixel or more.
    int worst = 0;
    QPoint at;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb a = cached.pixel(x, y);
            const QRgb b = plain.pixel(x, y);
            // The largest difference among red, green and blue. Opacity is left out, as both
            // images start from the same opaque fill.
            const int d = std::max(
                {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            // Strictly greater, so the first of several equally bad pixels is the one reported.
            if (d > worst) {
                worst = d;
                at = QPoint(x, y);
            }
        }
    }
    // An eighth of a pixel on both axes is about 0.18 along the diagonal, or some 45 of 255 at
    // full contrast, so 48 leaves a little room. An image off by a whole pixel could reach much
    // larger differences.
    EXPECT_LE(worst, 48) << "at " << at.x() << "," << at.y();
}

} // namespace

// The rings draw the closest people they can show apart, and a pinned person past them too; a smaller graph is drawn
// as it came, not copied.
TEST(RingsFieldTest, TheRingsDrawTheClosestPeopleAndThePinnedOne)
{
    QList<Relationship> people;
    // Ten more than the limit, all on ring 5, so only their order in the list decides who is kept.
    for (qsizetype i = 0; i < kMaxPeopleDrawn + 10; ++i)
        people.append(fieldPerson(QStringLiteral("p%1").arg(i), 5));
    // Lies past the limit, so this person is drawn only when pinned.
    const QString far = QStringLiteral("p%1").arg(kMaxPeopleDrawn + 5);

    const QList<Relationship> drawn = peopleDrawn(people, std::nullopt);
    ASSERT_EQ(drawn.size(), kMaxPeopleDrawn);
    // The cut keeps the front of the list in order: the last one drawn sits at the limit minus
    // one.
    EXPECT_EQ(drawn.last().peer_id, QStringLiteral("p%1").arg(kMaxPeopleDrawn - 1));
    const QList<Relationship> withPinned = peopleDrawn(people, far);
    // The pinned person is added on top of the limit and placed last; nobody is pushed out to make
    // room.
    ASSERT_EQ(withPinned.size(), kMaxPeopleDrawn + 1);
    EXPECT_EQ(withPinned.last().peer_id, far);
    EXPECT_EQ(peopleDrawn(people, QStringLiteral("p3")).size(), kMaxPeopleDrawn) << "a close pin is drawn once";

    const QList<Relationship> few = people.first(10);
    // Checks for shared storage, not just equal content: a QList that had been copied and changed
    // would hold its own data. The pin is not among these ten, and looking for it must not cause a
    // copy either.
    EXPECT_TRUE(peopleDrawn(few, far).isSharedWith(few));
}
