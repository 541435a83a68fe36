#pragma once

#include "canvas/field/FieldFrame.h"
#include "canvas/field/TextMeasurer.h"
#include "graph/Relationship.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace orvane::test {

// Every character 6 px wide and every line 14 px high in any font: placement never depends on the
// fonts installed.
class FakeTextMeasurer final : public TextMeasurer {
public:
    QSizeF size(const QString& text, const FontSpec&) const override { return QSizeF(6.0 * text.size(), 14); }
};

inline QDateTime fieldNow()
{
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
}

inline Relationship fieldPerson(const QString& peer, std::optional<qint64> ring,
                                std::optional<double> score = std::nullopt)
{
    Relationship r;
    r.peer_id = peer;
    r.display_name = peer;
    r.channel = QStringLiteral("imessage");
    r.effective_tier = ring;
    r.lifetime_score = score;
    return r;
}

// The ops of one shape, in order, with the layer each came from.
template <typename Shape>
std::vector<Shape> opsOf(const FieldFrame& frame, std::optional<FieldLayer> layer = std::nullopt)
{
    std::vector<Shape> found;
    for (const FieldOp& op : frame.ops) {
        if (layer && op.layer != *layer)
            continue;
        if (const auto* shape = std::get_if<Shape>(&op.shape))
            found.push_back(*shape);
    }
    return found;
}

template <typename Shape>
std::vector<Shape> opsFor(const FieldFrame& frame, const QString& peerId)
{
    std::vector<Shape> found;
    for (const Shape& shape : opsOf<Shape>(frame)) {
        if (shape.peerId == peerId)
            found.push_back(shape);
    }
    return found;
}

} // namespace orvane::test
