/*
 * Builds the outlines, colour blends and easing curve the kit draws with, and paints shapes and
 * focus rings from them. Both painters choose between a capsule and a continuous rounded
 * rectangle, inset their lines by half the pen width, and restore the painter's state when done.
 */
#include "uikit/OVPaint.h"

#include <QPainter>

#include <algorithm>
#include <array>

namespace orvane {

namespace {

// One corner of a continuous rounded rectangle in units of the radius: X runs back along the edge
// that arrives at the corner, Y along the edge that leaves it.
constexpr qreal kExtent = 1.52866483;

// Lets one set of curve numbers serve all four corners: at() scales x and y by the radius and lays
// them along the two edges. For the top right corner, x runs left and y runs down.
struct CornerFrame {
    QPointF corner;
    QPointF back; // unit vector back along the arriving edge
    QPointF on;   // unit vector along the leaving edge
    QPointF at(qreal x, qreal y, qreal r) const { return corner + back * (x * r) + on * (y * r); }
};

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    radius = std::clamp(radius, 0.0, half);
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner uses kExtent times the radius of its edge, and two corners share an edge. Radius
    // 8 needs about 12.2, so a 40 high rectangle (half 20) gets the smooth corner and a 20 high
    // one (half 10) the ordinary one.
    if (radius * kExtent > half) {
        path.addRoundedRect(rect, radius, radius);
        return path;
    }
    // Clockwise, so the edge leaving one corner is the edge arriving at the next; another order
    // would cross the outline over itself.
    const std::array<CornerFrame, 4> corners{{
        {rect.topRight(), {-1, 0}, {0, 1}},
        {rect.bottomRight(), {0, -1}, {-1, 0}},
        {rect.bottomLeft(), {1, 0}, {0, -1}},
        {rect.topLeft(), {0, 1}, {1, 0}},
    }};
    const qreal r = radius;
    // Starts on the top edge just past the top left corner, which is where the last corner's curve
    // ends.
    path.moveTo(corners[3].at(0, kExtent, r));
    for (const CornerFrame& c : corners) {
        path.lineTo(c.at(kExtent, 0, r));
        path.cubicTo(c.at(1.08849323, 0, r), c.at(0.86840689, 0, r), c.at(0.66993427, 0.06549600, r));
        path.lineTo(c.at(0.63149399, 0.07491100, r));
        path.cubicTo(c.at(0.37282392, 0.16905899, r), c.at(0.16906013, 0.37282401, r), c.at(0.07491176, 0.63149399, r));
        path.cubicTo(c.at(0, 0.86840701, r), c.at(0, 1.08849299, r), c.at(0, kExtent, r));
    }
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QEasingCurve easeOutCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The start at (0, 0) is implied; the last point has to be (1, 1) for the animation to end on
    // its final value.
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Scales the alpha the colour already has: 0.5 at opacity 0.6 becomes 0.3.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor mixColors(const QColor& from, const QColor& to, qreal t)
{
    // t = 0 gives `from` and t = 1 gives `to`; alpha is blended like the other channels.
    const auto lerp = [t](float a, float b) { return float(a + (b - a) * t); };
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

void paintShape(QPainter& painter, const QRectF& rect, qreal radius, const std::optional<QColor>& fill,
                const std::optional<QColor>& stroke, bool isCapsule)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill && fill->alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*fill);
        painter.drawPath(isCapsule ? capsule(rect) : continuousRoundedRect(rect, radius));
    }
    if (stroke && stroke->alpha() > 0) {
        // A 1 wide pen covers half a pixel on each side of its path, so a path at 0.5 paints from
        // 0 to 1. The radius shrinks by the same 0.5 to keep the stroke parallel to the fill's
        // edge.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(*stroke, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(isCapsule ? capsule(inner) : continuousRoundedRect(inner, std::max(0.0, radius - 0.5)));
    }
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, bool isCapsule)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(OVPalette::accent().color(), 0.6), 2.0));
    painter.setBrush(Qt::NoBrush);
    // Half of the 2 wide pen, so the ring's outer edge meets the rectangle's edge.
    const QRectF ring = rect.adjusted(1, 1, -1, -1);
    painter.drawPath(isCapsule ? capsule(ring) : continuousRoundedRect(ring, std::max(0.0, radius - 1)));
    painter.restore();
}

bool isKeyboardFocusReason(Qt::FocusReason reason)
{
    // Focus that returns with window activation or comes from a shortcut also answers false.
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
}

} // namespace orvane
