#pragma once

#include "graph/CanvasLens.h"
#include "graph/GraphViewModel.h"
#include "graph/Relationship.h"
#include "uikit/OVPalette.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orvane {

// Label colours follow whether the field is drawn light or dark.
enum class ColorScheme { light, dark };

// The scheme of an appearance: its high-contrast variants count as their base.
ColorScheme colorSchemeOf(Appearance appearance);

// What the window hands the rings field for one frame, plus the settings the field follows.
class FieldInputs {
public:
    // Every person to draw, in drawing order; also rebuilds the lookup by peer_id.
    void setRelationships(QList<Relationship> relationships);
    const QList<Relationship>& relationships() const { return m_relationships; }
    // The first entry with that peer_id, or none.
    const Relationship* byID(const QString& peerId) const;

    CanvasLens lens = CanvasLens::now;
    std::optional<QString> pinnedId;
    // Matched by the open search; none when no search is active.
    std::optional<QSet<QString>> highlightedIds;
    QString highlightQuery;
    bool paletteOpen = false;
    bool firstRun = false;
    // Height at the bottom the rings leave free.
    double bottomInset = 0;
    CoChannelNeighborMap coChannelNeighbors;
    // The user's "ambient_motion_enabled" switch.
    bool ambientMotion = true;
    bool reduceMotion = false;
    // Nobody has touched the field for a while: the drift winds down until the next input.
    bool resting = false;
    ColorScheme colorScheme = ColorScheme::light;

    // Drift and breathing run only when the user wants them and the desktop does not ask for less
    // motion.
    bool ambientMotionOn() const { return ambientMotion && !reduceMotion; }

private:
    QList<Relationship> m_relationships;
    QHash<QString, qsizetype> m_byID;
};

} // namespace orvane
