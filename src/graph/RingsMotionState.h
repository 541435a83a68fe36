#pragma once

#include "graph/Relationship.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace orvane {

// One person's place on the rings. Angles are radians and never normalised:
// every use goes through sine and cosine.
struct RingNodeMotion {
    int tier = 5;            // the ring drawn on, 1 (innermost) to 5
    double homeAngle = 0;    // the drawn angle less the drift
    double restingAngle = 0; // where homeAngle glides to; equal at rest
    double slot = 0;         // index on the ring / people on the ring, in [0, 1)
    double radiusJitter = 0; // points added to the ring's radius
    QString label;           // initials on rings 1 and 2, empty beyond

    // homeAngle plus the drift of the node's slot at `clock`.
    double drawnAngle(double clock) const;

    bool operator==(const RingNodeMotion&) const = default;
};

// The drift of slot phase `phase` on ring `ring` at `clock`: a slow orbit,
// faster on inner rings, and two wobbles.
double ringDrift(double phase, int ring, double clock);

// The initials next to a dot on rings 1 and 2: the first character of each of
// the first two words, upper-cased; empty on rings 3 to 5.
QString ringLabel(const Relationship& person, int ring);

// The motion behind the rings, one per canvas view. The canvas reads and writes
// the fields as it draws.
class RingsMotionState final {
public:
    QHash<QString, RingNodeMotion> nodes; // by peer_id
    QHash<QString, QPointF> positions;    // where each dot was last drawn, written by the canvas
    double clock = 0;                     // frames of 1/60 s at full speed
    double speedMultiplier = 1;           // 0 (still) to 1 (full speed)
    std::optional<QDateTime> lastTick;
    std::optional<QString> hoverID;
    std::optional<QPointF> lastCursor;

    // Lays the people (one merged record each) out on their rings: anchored
    // people keep their order and their drawn angle, newcomers fill the gaps
    // between them, and every dot then glides to the even spacing. People no
    // longer shown lose their node and position. The clock, speed, tick, hover
    // and cursor are left alone.
    void sync(const QList<Relationship>& people);

    // One drawn frame: counts the frames since the last one (at most 3), eases
    // the speed towards `targetSpeed`, runs the clock and glides every node
    // towards its resting angle. Returns the frames counted, for the canvas's own
    // easings.
    double advance(const QDateTime& now, double targetSpeed);

    // The ring a person is drawn on: `effective_tier`, else `tier`, else 5,
    // within 1 to 5.
    static int ringOf(const Relationship& person);
};

} // namespace orvane
