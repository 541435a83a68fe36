#pragma once

#include "canvas/CanvasState.h"
#include "canvas/field/FieldInputs.h"
#include "graph/LensClassifier.h"
#include "graph/Relationship.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

class CanvasWorldModel;
class EngineClient;

// What the window hands each of the views it holds.

struct CanvasFieldInputs {
    FieldInputs field;
    std::function<void(const std::optional<QString>&)> onPin;
    std::function<void(const Relationship&)> onOpenProfile;
    std::function<void(const Relationship&)> onTypeTierNote;
    std::function<void()> onRefreshAfterOverride;
};

struct BuyBarInputs {
    // Two-way: read from and written back to the canvas state.
    std::function<QString()> query;
    std::function<void(const QString&)> setQuery;
    std::function<bool()> editing;
    std::function<void(bool)> setEditing;
    qint64 focusRequest = 0;
    std::function<void(const QString&)> onSubmit;
};

struct LensPillInputs {
    std::function<CanvasLens()> lens;
    std::function<void(CanvasLens)> setLens;
    LensClassifier::Counts counts;
    // The people of the graph the counted ones were kept of (GraphViewModel::peopleInGraph).
    qint64 peopleInGraph = 0;
    // The entries of the answer they came from that couldn't be read (GraphViewModel::rowsSkipped).
    qint64 rowsSkipped = 0;
    // The band's height, bottom padding included, whenever it changes.
    std::function<void(qreal)> onHeight;
};

struct RightPanelInputs {
    QList<Relationship> relationships;
    QHash<QString, Relationship> byID;
    std::optional<Relationship> goingQuiet;
    std::optional<QString> pinnedPersonId;
    CoChannelNeighborMap coChannelNeighbors;
    CanvasWorldModel* world = nullptr;
    EngineClient* engine = nullptr;
    // Nobody is signed in: there are no sources to check.
    bool signedOut = false;
    // The servers' last answers for the graph came broken several times in a row: the rings may be out of date.
    bool repliesFailing = false;
    // The servers have not answered several times in a row (the graph's requests or the health checks).
    bool serversSilent = false;
    std::function<void(const std::optional<QString>&)> onPin;
    std::function<void(const Relationship&)> onOpenProfile;
    std::function<void()> onFind;
    std::function<void(const Relationship&)> onDismissQuiet;
};

struct PaletteInputs {
    CanvasState* state = nullptr;
    QList<Relationship> relationships;
    std::function<void(const Relationship&)> onPickPerson;
    std::function<void()> onClose;
    // The people of the graph `relationships` were kept of (GraphViewModel::peopleInGraph).
    qint64 peopleInGraph = 0;
};

} // namespace orvane
