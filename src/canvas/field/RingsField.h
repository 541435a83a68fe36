#pragma once

#include "canvas/field/FieldFrame.h"
#include "canvas/field/FieldInputs.h"
#include "canvas/field/FieldMotion.h"
#include "canvas/field/TextMeasurer.h"
#include "graph/LensClassifier.h"
#include "graph/Relationship.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QSizeF>

namespace orvane {

// The fonts of the field's texts.
namespace FieldFonts {
FontSpec initials();
FontSpec label();  // search labels and the hover card's name
FontSpec detail(); // the hover card's ring and age
FontSpec you();
} // namespace FieldFonts

// As many people as the rings of a full-screen canvas place as dots one can tell apart (about 900 on ring 5, 700 on
// ring 4 and 400 on the inner three); a frame of them draws within half of a 60-Hz frame.
inline constexpr qsizetype kMaxPeopleDrawn = 2'000;

// The people the rings draw of `people`, closest first: the first kMaxPeopleDrawn, and the pinned person wherever
// they are; `people` itself when it is within the bound. Everyone else is still counted and found elsewhere.
QList<Relationship> peopleDrawn(const QList<Relationship>& people, const std::optional<QString>& pinnedId);

// Where the rings sit in a canvas of `size` that leaves `bottomInset` free at the bottom.
struct FieldGeometry {
    double usableHeight = 1; // H', never below 1
    double baseRadius = 0;   // R
    QPointF centre;          // C

    double ringRadius(int ring) const { return ringFraction(ring) * baseRadius; }
};

FieldGeometry fieldGeometry(QSizeF size, double bottomInset);

// The radius of a person's dot: 6 to 28 by lifetime score on rings 1 to 3, a small size from the
// person's hash on rings 4 and 5.
double dotSize(const Relationship& person);

// Rings 1 to 3.
bool onInnerRing(const Relationship& person);

struct TargetOpacity {
    double target = 0;
    bool highlighted = false; // matched by the open search
};

// The opacity a person's dot eases towards: by ring group, lens and class, then the search and the
// palette.
TargetOpacity targetOpacity(const Relationship& person, LensClass lensClass, const FieldInputs& inputs);

// The people seen with `person` in the most shared group channels (ties in their given order), on
// rings 1 to 3, at most five; neighbours the field does not know are passed over.
QList<const Relationship*> pinnedNeighbours(const Relationship& person, const FieldInputs& inputs);

// One frame: refreshes stale lens classes, steps the clock and every dot, eases the opacities (all
// in `state`), and lists what to paint, in order: backdrop, rings, people (dot, lens outline,
// initials), search marks, pinned marks, hover card, centre marker.
FieldFrame drawField(const FieldInputs& inputs, FieldState& state, const QDateTime& now, QSizeF size,
                     const TextMeasurer& measurer);

// The person whose dot lies under `point` in the latest frame's positions and opacities: within 4
// points of an inner dot's edge or 6 of an outer one's, and shown above 0.08. The smallest distance
// to an edge wins; of equals, the earlier in `relationships`.
const Relationship* personAt(const FieldInputs& inputs, const FieldState& state, QPointF point);

// The hover card of `person`, whose dot is at `position`, kept inside a canvas `canvasWidth` wide.
void drawHoverCard(QList<FieldOp>& ops, const Relationship& person, QPointF position, double canvasWidth,
                   ColorScheme scheme, const QDateTime& now, const TextMeasurer& measurer);

} // namespace orvane
