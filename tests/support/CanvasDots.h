#pragma once

// Where the canvas draws people, for tests that click them (link orvane_app).

#include "canvas/field/CanvasFieldView.h"
#include "graph/Relationship.h"

#include <QPoint>
#include <QString>

#include <optional>

namespace orvane {

// Where a person's dot is drawn, found the way the pointer finds it.
inline std::optional<QPoint> dotOf(const CanvasFieldView& field, const QString& peerId)
{
    for (int y = 0; y < field.height(); y += 3) {
        for (int x = 0; x < field.width(); x += 3) {
            if (const Relationship* person = field.person(QPointF(x, y)); person && person->peer_id == peerId)
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

} // namespace orvane
