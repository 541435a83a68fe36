/*
 * Builds a frame of the rings field as a list of ops, back to front, and finds the person under a
 * point. drawField refreshes the lens classes when they are stale, steps the clock, then walks the
 * people, storing a position and an eased opacity for each one that has a node. Search marks,
 * pinned lines and the hover card read those stored values, so they have to come after that walk.
 * personAt reads the same values between frames and so tests against what was last shown, not
 * against targets.
 */
#include "canvas/field/RingsField.h"

#include "canvas/CanvasState.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/RelativeAge.h"
#include "graph/RingsMotionState.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orvane {

namespace {

constexpr double kPaletteDim = 0.35;
constexpr qsizetype kMaxSearchMarks = 14;
constexpr qsizetype kMaxNeighbours = 5;
constexpr double kHiddenAlpha = 0.01;
constexpr double kHoverCardMinAlpha = 0.05;
constexpr double kLensRefreshMs = 60'000;
// Nearly invisible dots cannot be hovered.
constexpr double kHitMinAlpha = 0.08;
// The tolerances are distances beyond the dot's edge, not from its centre.
constexpr double kInnerHitTolerance = 4;
constexpr double kOuterHitTolerance = 6;

FontSpec geist(FontWeight weight, qreal size)
{
    return FontSpec{fontFaceName(QStringLiteral("Geist"), weight), size};
}

// A size measured within a box: a text never claims more than the box.
QSizeF measureWithin(const TextMeasurer& measurer, const QString& text, const FontSpec& font, QSizeF box)
{
    const QSizeF natural = measurer.size(text, font);
    return QSizeF(std::min(natural.width(), box.width()), std::min(natural.height(), box.height()));
}

// A name with its envelope symbol, which is as wide as the font is high, and a space.
QSizeF measureName(const TextMeasurer& measurer, const NameText& name, const FontSpec& font, QSizeF box)
{
    if (!name.emailIcon)
        return measureWithin(measurer, name.text, font, box);
    // The painter also draws the symbol, then a space, then the name. Measuring the same sequence
    // makes the width passed on as `maxWidth` fit what is drawn.
    const QSizeF text = measurer.size(QStringLiteral(" ") + name.text, font);
    return QSizeF(std::min(font.size + text.width(), box.width()), std::min(text.height(), box.height()));
}

double innerTarget(const Relationship& person, LensClass lensClass, CanvasLens lens)
{
    if (person.user_muted)
        return 0.15;
    switch (lens) {
    case CanvasLens::now:
        switch (lensClass) {
        case LensClass::active:
        case LensClass::unknown:
            return 0.95;
        case LensClass::fading:
            return 0.6;
        case LensClass::quiet:
            return 0.18;
        }
        break;
    case CanvasLens::fading:
        return lensClass == LensClass::fading ? 1.0 : 0.1;
    case CanvasLens::quiet:
        return lensClass == LensClass::quiet ? 1.0 : 0.08;
    }
    return 0.95;
}

// Under the `now` lens nobody is outlined. Muting is not looked at here, so a muted person whose
// class matches the lens still gets the ring, at the dot's low opacity.
bool hasLensOutline(CanvasLens lens, LensClass lensClass)
{
    return (lens == CanvasLens::fading && lensClass == LensClass::fading)
           || (lens == CanvasLens::quiet && lensClass == LensClass::quiet);
}

FieldOp op(FieldLayer layer, auto shape)
{
    return FieldOp{.layer = layer, .shape = std::move(shape)};
}

// Also runs while the dot is invisible: stepNode and ease both change the state, and skipping them
// would freeze the position and the fade, so a hidden person could not come back.
void drawPerson(QList<FieldOp>& ops, const Relationship& person, const RingNodeMotion& node, const FieldInputs& inputs,
                FieldState& state, const ClockStep& step, const FieldGeometry& geometry)
{
    const QPointF p = stepNode(person.peer_id, node, state.motion, step.breathing, geometry.centre,
                               geometry.baseRadius);
    const LensClass lensClass = state.lensCache.classOf(person.peer_id);
    const TargetOpacity target = targetOpacity(person, lensClass, inputs);
    const double shown = state.alpha.ease(person.peer_id, target.target, step.frames);
    // Faded out: not drawn, but its position stays for pins and the panel.
    if (shown <= kHiddenAlpha)
        return;

    // While a search is on, people who do not match lose their context colour as well as their
    // opacity.
    const FieldRole colour = inputs.highlightedIds && !target.highlighted ? FieldRole::dimmedDot
                                                                          : contextRole(person.context);
    const double size = dotSize(person);
    ops.append(op(FieldLayer::people,
                  CircleFillOp{.centre = p, .radius = size, .paint = {colour, shown}, .peerId = person.peer_id}));
    if (hasLensOutline(inputs.lens, lensClass)) {
        ops.append(op(FieldLayer::people, CircleStrokeOp{.centre = p,
                                                         .radius = size + 2,
                                                         .lineWidth = 2,
                                                         .paint = {FieldRole::lensRing, shown},
                                                         .peerId = person.peer_id}));
    }
    // A radius of 12 takes a lifetime score of about 99; smaller dots stay without initials.
    if (onInnerRing(person) && !node.label.isEmpty() && size >= 12 && shown > 0.4) {
        // On a light field a dot below 0.85 is pale, so its letters turn from white to ink. They
        // are kept a little stronger than the dot: a fading person at 0.6 gets ink at 0.85, an
        // active one at 0.95 gets white capped at 1.
        const FieldPaint paint = inputs.colorScheme == ColorScheme::light && shown < 0.85
                                     ? FieldPaint{FieldRole::ink, std::min(shown + 0.25, 1.0)}
                                     : FieldPaint{FieldRole::white, std::min(shown + 0.1, 1.0)};
        ops.append(op(FieldLayer::people, TextOp{.text = node.label,
                                                 .font = FieldFonts::initials(),
                                                 .at = p,
                                                 .alignment = TextAlignment::centre,
                                                 .paint = paint,
                                                 .peerId = person.peer_id}));
    }
}

// The caller checks that `highlightedIds` is set before it is dereferenced here. Matches come in
// palette order and are cut at 14; where labels collide, the earlier match keeps its label and the
// later one gets just its ring.
void drawSearchMarks(QList<FieldOp>& ops, const FieldInputs& inputs, const FieldState& state, double width,
                     const TextMeasurer& measurer)
{
    const std::vector<const Relationship*> matches = peopleInPaletteOrder(
        inputs.relationships(), *inputs.highlightedIds, inputs.highlightQuery, kMaxSearchMarks);

    QList<QRectF> placed;
    for (const Relationship* person : matches) {
        const auto position = state.motion.positions.constFind(person->peer_id);
        if (position == state.motion.positions.cend())
            continue;
        const QPointF p = *position;
        const double size = dotSize(*person);
        ops.append(op(FieldLayer::searchMarks, CircleStrokeOp{.centre = p,
                                                              .radius = size + 3,
                                                              .lineWidth = 2,
                                                              .paint = {FieldRole::highlightRing, 1},
                                                              .peerId = person->peer_id}));

        const NameText name = person->nameText();
        const QSizeF label = measureName(measurer, name, FieldFonts::label(), QSizeF(300, 20));
        // The label sits 7 beyond the dot's edge on the right and flips to the left if it would
        // end within 4 of the field's edge. With a width of 400, a dot of radius 10 at x 350 and a
        // label 60 wide, x starts as 367, the label would end at 427, and x becomes 350 - 17 - 60
        // = 273.
        double x = p.x() + size + 7;
        if (x + label.width() > width - 4)
            x = p.x() - size - 7 - label.width();
        // The two clamps keep the label 4 inside both edges. If it is too wide for that, the left
        // edge wins and it starts at 4.
        x = std::max(x, 4.0);
        x = std::min(x, std::max(width - label.width() - 4, 4.0));
        const QRectF rect(x, p.y() - label.height() / 2, label.width(), label.height());
        if (std::any_of(placed.cbegin(), placed.cend(),
                        [&rect](const QRectF& other) { return rect.intersects(other); }))
            continue;
        placed.append(rect);
        ops.append(op(FieldLayer::searchMarks, TextOp{.text = name.text,
                                                      .emailIcon = name.emailIcon,
                                                      .font = FieldFonts::label(),
                                                      .at = QPointF(x, p.y()),
                                                      .alignment = TextAlignment::leadingCentred,
                                                      .maxWidth = label.width(),
                                                      .paint = {FieldRole::ink, 1},
                                                      .peerId = person->peer_id}));
    }
}

// The caller checks that `pinnedId` is set. Nothing is drawn if that person is not among the
// inputs or has no position yet. The lines go in first so that the selected ring, appended last,
// lies over their ends.
void drawPinnedMarks(QList<FieldOp>& ops, const FieldInputs& inputs, const FieldState& state,
                     const FieldGeometry& geometry)
{
    const Relationship* pinned = inputs.byID(*inputs.pinnedId);
    if (!pinned)
        return;
    const auto position = state.motion.positions.constFind(pinned->peer_id);
    if (position == state.motion.positions.cend())
        return;
    const QPointF q = *position;
    ops.append(op(FieldLayer::pinnedMarks, LineOp{.from = geometry.centre,
                                                  .to = q,
                                                  .lineWidth = 1,
                                                  .paint = {FieldRole::spoke, 1},
                                                  .peerId = pinned->peer_id}));
    for (const Relationship* neighbour : pinnedNeighbours(*pinned, inputs)) {
        const auto other = state.motion.positions.constFind(neighbour->peer_id);
        if (other == state.motion.positions.cend())
            continue;
        ops.append(op(
            FieldLayer::pinnedMarks,
            LineOp{
                .from = q, .to = *other, .lineWidth = 1, .paint = {FieldRole::link, 1}, .peerId = neighbour->peer_id}));
    }
    // Outer dots are tiny; the ring keeps a readable size around them.
    const double size = onInnerRing(*pinned) ? dotSize(*pinned) : std::max(dotSize(*pinned), 4.0);
    ops.append(op(FieldLayer::pinnedMarks, CircleStrokeOp{.centre = q,
                                                          .radius = size + 3,
                                                          .lineWidth = 2,
                                                          .paint = {FieldRole::selectedRing, 1},
                                                          .peerId = pinned->peer_id}));
}

void drawHover(QList<FieldOp>& ops, const FieldInputs& inputs, const FieldState& state, double width,
               const QDateTime& now, const TextMeasurer& measurer)
{
    const std::optional<QString>& hovered = state.motion.hoverID;
    // `hovered` holds a value when the comparison runs, so an unset `pinnedId` can't equal it and
    // the card still shows with nobody pinned.
    if (!hovered || hovered == inputs.pinnedId)
        return;
    const Relationship* person = inputs.byID(*hovered);
    if (!person)
        return;
    // Tests the eased opacity, not the target, so the card stays until the dot itself has nearly
    // faded.
    const auto alpha = state.alpha.alphas.constFind(*hovered);
    if (alpha == state.alpha.alphas.cend() || *alpha <= kHoverCardMinAlpha)
        return;
    const auto position = state.motion.positions.constFind(*hovered);
    if (position == state.motion.positions.cend())
        return;
    drawHoverCard(ops, *person, *position, width, inputs.colorScheme, now, measurer);
}

// The glow is solid to radius 6 and gone at 16, and the dot of radius 7 covers the solid part.
// drawField appends this last, so the centre lies over lines, labels and the hover card. `g` is
// 0.35 with the palette open and 1 otherwise.
void drawCentre(QList<FieldOp>& ops, const FieldGeometry& geometry, double g)
{
    const QPointF c = geometry.centre;
    ops.append(op(FieldLayer::centre, GradientFillOp{.circle = true,
                                                     .area = QRectF(c.x() - 16, c.y() - 16, 32, 32),
                                                     .centre = c,
                                                     .startRadius = 6,
                                                     .endRadius = 16,
                                                     .paint = {FieldRole::centreGlow, g}}));
    ops.append(op(FieldLayer::centre,
                  CircleFillOp{.centre = c, .radius = 7, .paint = {FieldRole::centreDot, g}, .peerId = {}}));
    ops.append(op(FieldLayer::centre, TextOp{.text = QStringLiteral("You"),
                                             .font = FieldFonts::you(),
                                             .at = QPointF(c.x(), c.y() + 19),
                                             .alignment = TextAlignment::centre,
                                             .paint = {FieldRole::inkSecondary, g},
                                             .peerId = {}}));
}

} // namespace

namespace FieldFonts {
FontSpec initials()
{
    return geist(FontWeight::semibold, 9);
}
// Serves both to measure names and to draw them; the two have to use the same font or the measured
// widths no longer fit.
FontSpec label()
{
    return geist(FontWeight::semibold, 11);
}
FontSpec detail()
{
    return geist(FontWeight::regular, 10);
}
FontSpec you()
{
    return geist(FontWeight::medium, 11);
}
} // namespace FieldFonts

// The cut keeps the list's order, so who is drawn depends on how the caller sorted it. A pinned
// person past the limit is added at the end, which gives at most one more than `kMaxPeopleDrawn`.
// The search starts behind the limit, so a pinned person already in the first part is not added by
// it.
QList<Relationship> peopleDrawn(const QList<Relationship>& people, const std::optional<QString>& pinnedId)
{
    if (people.size() <= kMaxPeopleDrawn)
        return people;
    QList<Relationship> drawn = people.first(kMaxPeopleDrawn);
    if (pinnedId) {
        const auto far = std::find_if(people.cbegin() + kMaxPeopleDrawn, people.cend(),
                                      [&](const Relationship& person) { return person.peer_id == *pinnedId; });
        if (far != people.cend())
            drawn.append(*far);
    }
    return drawn;
}

// Works on the height above the inset and keeps it at 1 or more when the inset takes up the whole
// field. A field of 800 × 600 with an inset of 100 has a usable height of 500, a base radius of
// 0.45 * 500 = 225 and its centre at (400, 250).
FieldGeometry fieldGeometry(QSizeF size, double bottomInset)
{
    FieldGeometry geometry;
    const double usable = size.height() - bottomInset;
    geometry.usableHeight = usable <= 1 ? 1 : usable;
    geometry.baseRadius = 0.45 * std::min(size.width(), geometry.usableHeight);
    geometry.centre = QPointF(size.width() / 2, geometry.usableHeight / 2);
    return geometry;
}

bool onInnerRing(const Relationship& person)
{
    return RingsMotionState::ringOf(person) <= 3;
}

double dotSize(const Relationship& person)
{
    if (!onInnerRing(person))
        return LensClassifier::dotRadius(person);
    const double score = person.lifetime_score.value_or(0);
    const double l = person.lifetime_score && score > 1 ? score + 1 : 2;
    const double s = 6 * std::log10(l);
    return s > 28 ? 28 : std::max(s, 6.0);
}

// Starts from the person's own opacity under the lens, then applies search and palette. A match
// goes to at least 0.95, even when muted and even with the palette open.
TargetOpacity targetOpacity(const Relationship& person, LensClass lensClass, const FieldInputs& inputs)
{
    TargetOpacity result;
    result.target = onInnerRing(person)
                        ? innerTarget(person, lensClass, inputs.lens)
                        : LensClassifier::lensAlpha(lensClass, inputs.lens, LensClassifier::dotOpacity(person));
    if (inputs.highlightedIds && inputs.highlightedIds->contains(person.peer_id)) {
        result.highlighted = true;
        result.target = std::max(result.target, 0.95);
    } else if (inputs.highlightedIds) {
        // With the palette closed the others go to a flat 0.07: above `kHiddenAlpha`, so they are
        // still drawn, but below `kHitMinAlpha`, so they can't be hovered once the fade has ended.
        result.target = inputs.paletteOpen ? kPaletteDim * result.target : 0.07;
    } else if (inputs.paletteOpen) {
        result.target = kPaletteDim * result.target;
    }
    return result;
}

// The count is taken after filtering: people missing from the inputs or on outer rings don't use
// up one of the five places. The stable sort leaves neighbours with equal `shared` in their given
// order, so the same links are chosen from frame to frame while the inputs stay the same.
QList<const Relationship*> pinnedNeighbours(const Relationship& person, const FieldInputs& inputs)
{
    QList<CoChannelNeighbor> neighbours = inputs.coChannelNeighbors.value(person.peer_id);
    std::stable_sort(neighbours.begin(), neighbours.end(),
                     [](const CoChannelNeighbor& a, const CoChannelNeighbor& b) { return a.shared > b.shared; });
    QList<const Relationship*> result;
    for (const CoChannelNeighbor& neighbour : neighbours) {
        const Relationship* other = inputs.byID(neighbour.peer);
        if (!other || !onInnerRing(*other))
            continue;
        result.append(other);
        if (result.size() == kMaxNeighbours)
            break;
    }
    return result;
}

FieldFrame drawField(const FieldInputs& inputs, FieldState& state, const QDateTime& now, QSizeF size,
                     const TextMeasurer& measurer)
{
    FieldFrame frame;
    frame.size = size;
    QList<FieldOp>& ops = frame.ops;
    ops.reserve(inputs.relationships().size() * 2 + 32);
    const FieldGeometry geometry = fieldGeometry(size, inputs.bottomInset);
    const double g = inputs.paletteOpen ? kPaletteDim : 1.0;

    // A new cache has `builtAt` in the distant past, so the first frame fills it. Later frames may
    // use classes up to a minute old.
    if (state.lensCache.builtAt.msecsTo(now) > kLensRefreshMs)
        state.lensCache.rebuild(inputs.relationships(), now);
    // Comes before the people because it moves the drift on and yields the frame count by which
    // their fades are eased.
    const ClockStep step = stepClock(inputs, state.motion, now);

    // Centred slightly above the rings: with a usable height of 500 it sits at 230, not 250.
    // Neither this op nor the rings below depend on the clock, so they stay equal between frames
    // and the painter can reuse its image of them.
    ops.append(
        op(FieldLayer::backdrop, GradientFillOp{.area = QRectF(QPointF(0, 0), size),
                                                .centre = QPointF(size.width() / 2, 0.92 * geometry.usableHeight / 2),
                                                .startRadius = 0,
                                                .endRadius = 1.15 * geometry.baseRadius,
                                                .paint = {FieldRole::backdropGlow, 1}}));
    for (int ring = 1; ring <= 5; ++ring) {
        ops.append(
            op(FieldLayer::rings, CircleStrokeOp{.centre = geometry.centre,
                                                 .radius = geometry.ringRadius(ring),
                                                 .lineWidth = 1,
                                                 .dashed = inputs.firstRun,
                                                 .paint = {inputs.firstRun ? FieldRole::rule : FieldRole::ring, g},
                                                 .peerId = {}}));
    }

    // List order is paint order, so later people lie over earlier ones. Someone without a node is
    // skipped and keeps the position and opacity stored before, if there are some.
    for (const Relationship& person : inputs.relationships()) {
        const auto node = state.motion.nodes.constFind(person.peer_id);
        if (node != state.motion.nodes.cend())
            drawPerson(ops, person, *node, inputs, state, step, geometry);
    }

    if (inputs.highlightedIds)
        drawSearchMarks(ops, inputs, state, size.width(), measurer);
    if (inputs.pinnedId)
        drawPinnedMarks(ops, inputs, state, geometry);
    drawHover(ops, inputs, state, size.width(), now, measurer);
    drawCentre(ops, geometry, g);
    return frame;
}

// Picks the dot whose edge is nearest to the point, not the one whose centre is. `e` is the
// distance to the edge, negative inside: 14 from the centre of a dot of radius 12 gives 2, while 3
// from one of radius 2 gives 1 and wins. On a tie the first in the list stays. The result is null
// when no dot is in reach.
const Relationship* personAt(const FieldInputs& inputs, const FieldState& state, QPointF point)
{
    const Relationship* found = nullptr;
    double best = std::numeric_limits<double>::max();
    for (const Relationship& person : inputs.relationships()) {
        const auto alpha = state.alpha.alphas.constFind(person.peer_id);
        if (alpha == state.alpha.alphas.cend() || *alpha <= kHitMinAlpha)
            continue;
        const auto position = state.motion.positions.constFind(person.peer_id);
        if (position == state.motion.positions.cend())
            continue;
        const double tolerance = onInnerRing(person) ? kInnerHitTolerance : kOuterHitTolerance;
        const double e = QLineF(point, *position).length() - dotSize(person);
        if (e <= tolerance && e < best) {
            best = e;
            found = &person;
        }
    }
    return found;
}

void drawHoverCard(QList<FieldOp>& ops, const Relationship& person, QPointF position, double canvasWidth,
                   ColorScheme scheme, const QDateTime& now, const TextMeasurer& measurer)
{
    const double size = dotSize(person);
    ops.append(op(FieldLayer::hoverCard, CircleStrokeOp{.centre = position,
                                                        .radius = size + 2,
                                                        .lineWidth = 1,
                                                        .paint = {FieldRole::lensRing, 1},
                                                        .peerId = person.peer_id}));

    const NameText name = person.nameText();
    const QString detail = QStringLiteral("T%1 · %2")
                               .arg(RingsMotionState::ringOf(person))
                               .arg(relativeAge(parseISODate(person.last_interaction_ts), now));
    const QSizeF box(400, 30);
    const double nameWidth = measureName(measurer, name, FieldFonts::label(), box).width();
    const double detailWidth = measureWithin(measurer, detail, FieldFonts::detail(), box).width();

    // The 24 is 8 before the name, 6 between the texts and 10 at the end, and has to match the
    // offsets x + 8 and x + 14 + nameWidth below. A name of 60 and a detail of 50 make a card 134
    // wide.
    const double width = nameWidth + detailWidth + 24;
    // Starts 14 right of the dot's centre, is pushed back to end 8 before the field's edge, and
    // stops at 4 on the left, which wins in a narrow field. That card for a dot at x 300 in a
    // field of 400 starts at min(314, 258) = 258.
    const double x = std::max(std::min(position.x() + 14, canvasWidth - width - 8), 4.0);
    const double y = std::max(position.y() - 28, 4.0);
    ops.append(op(FieldLayer::hoverCard, CardOp{.rect = QRectF(x, y, width, 22),
                                                .cornerRadius = 6,
                                                .shadow = scheme == ColorScheme::light,
                                                .fill = {FieldRole::cardFill, 0.97},
                                                .border = {FieldRole::labelLine, 1},
                                                .peerId = person.peer_id}));
    ops.append(op(FieldLayer::hoverCard, TextOp{.text = name.text,
                                                .emailIcon = name.emailIcon,
                                                .font = FieldFonts::label(),
                                                .at = QPointF(x + 8, y + 11),
                                                .alignment = TextAlignment::leadingCentred,
                                                .maxWidth = nameWidth,
                                                .paint = {FieldRole::ink, 1},
                                                .peerId = person.peer_id}));
    ops.append(op(FieldLayer::hoverCard, TextOp{.text = detail,
                                                .font = FieldFonts::detail(),
                                                .at = QPointF(x + 14 + nameWidth, y + 11),
                                                .alignment = TextAlignment::leadingCentred,
                                                .maxWidth = detailWidth,
                                                .paint = {FieldRole::inkMuted, 1},
                                                .peerId = person.peer_id}));
}

} // namespace orvane
