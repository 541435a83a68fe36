/*
 * Turns a frame's list of ops into pixels by two routes. Ops on static layers go into a kept
 * image, which is redrawn when those ops, the size, the appearance or the pixel ratio differ from
 * last time. That image is opaque and covers the field, so it is painted first and the remaining
 * ops follow in frame order. They go through OpPainter, which has one call overload per shape for
 * std::visit and borrows laid-out text and dot images from the caches kept in FieldPainter.
 */
#include "canvas/field/FieldPainter.h"

#include "foundation/text/UnicodeText.h"
#include "uikit/SymbolImage.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvane {

namespace {

// The op's alpha scales the palette colour's own opacity instead of replacing it, so a half-opaque
// role painted at 0.4 comes out at 0.2.
QColor resolve(const FieldPaint& paint, Appearance appearance)
{
    QColor colour = fieldColor(paint.role).resolve(appearance);
    colour.setAlphaF(static_cast<float>(std::clamp(colour.alphaF() * paint.alpha, 0.0, 1.0)));
    return colour;
}

// The same colour at opacity 0: fading to transparent black would darken the edge.
QColor cleared(QColor colour)
{
    colour.setAlphaF(0);
    return colour;
}

// Flat caps keep a dash at its stated length, where square or round ones would lengthen it.
// `width` has to be above 0 when `dashed` is set because it divides the pattern: at width 2 the
// pattern is 1.5 and 2.5, which still paints 3 and 5 units.
QPen pen(const QColor& colour, double width, bool dashed)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    if (dashed)
        pen.setDashPattern({3.0 / width, 5.0 / width}); // Qt counts dashes in pen widths
    return pen;
}

bool sameOp(const FieldOp& a, const FieldOp& b)
{
    return a.layer == b.layer && a.shape == b.shape;
}

using TextCache = std::function<const QStaticText&(const QString&, const QFont&, const FontSpec&)>;
// An opaque dot of a colour and radius, or its ring `quarterWidth` wide (0: filled), offset inside its image by quarter
// pixels.
using DotCache =
    std::function<const QImage&(QRgb rgb, int quarterRadius, int quarterWidth, int quarterX, int quarterY)>;

// Rounds towards minus infinity, where plain division rounds towards zero. floorDiv(-1, 4) is -((1
// + 3) / 4) = -1, not 0, so the remainder -1 + 4 = 3 stays within 0 to 3 for dots past the left or
// top edge.
int floorDiv(int value, int by)
{
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

// Both cache functions may be empty: text and circles are then drawn directly, as happens for the
// static image.
class OpPainter {
public:
    OpPainter(QPainter& painter, Appearance appearance, TextCache texts = {}, DotCache dots = {})
        : m_painter(painter)
        , m_appearance(appearance)
        , m_texts(std::move(texts))
        , m_dots(std::move(dots))
    {
    }

    void operator()(const GradientFillOp& op)
    {
        const QColor colour = resolve(op.paint, m_appearance);
        QRadialGradient gradient(op.centre, op.endRadius);
        // Stops are fractions of the end radius: 6 of 16 gives 0.375, with full colour up to there
        // and a fade from there to the rim. An end radius of 0 can't be divided by, hence the
        // fallback.
        const double start = op.endRadius > 0 ? op.startRadius / op.endRadius : 0;
        gradient.setColorAt(0, colour);
        gradient.setColorAt(start, colour);
        gradient.setColorAt(1, cleared(colour));
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(gradient);
        if (op.circle)
            m_painter.drawEllipse(op.centre, op.endRadius, op.endRadius);
        else
            m_painter.drawRect(op.area);
    }

    void operator()(const CircleStrokeOp& op)
    {
        // The rings around people move with them every frame: copies of a cached ring, as the dots are.
        if (!op.dashed && op.lineWidth > 0 && drawCached(op.centre, op.radius, op.lineWidth, op.paint))
            return;
        m_painter.setPen(pen(resolve(op.paint, m_appearance), op.lineWidth, op.dashed));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawEllipse(op.centre, op.radius, op.radius);
    }

    void operator()(const CircleFillOp& op)
    {
        const QColor colour = resolve(op.paint, m_appearance);
        if (drawCached(op.centre, op.radius, 0, op.paint))
            return;
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(colour);
        m_painter.drawEllipse(op.centre, op.radius, op.radius);
    }

    void operator()(const LineOp& op)
    {
        m_painter.setPen(pen(resolve(op.paint, m_appearance), op.lineWidth, false));
        m_painter.drawLine(op.from, op.to);
    }

    void operator()(const TextOp& op)
    {
        const QFont font = OVFonts::font(op.font);
        const QColor colour = resolve(op.paint, m_appearance);
        // The font has to be set before drawStaticText, which lays the text out again if the
        // painter's font differs from the one it was prepared with.
        m_painter.setFont(font);
        m_painter.setPen(colour);
        if (op.alignment == TextAlignment::centre && m_texts) {
            // Initials repeat every frame: laid out once.
            const QStaticText& text = m_texts(op.text, font, op.font);
            const QSizeF size = text.size();
            m_painter.drawStaticText(QPointF(op.at.x() - size.width() / 2, op.at.y() - size.height() / 2), text);
            return;
        }
        const QFontMetricsF metrics(font);
        if (op.alignment == TextAlignment::centre) {
            const double width = metrics.horizontalAdvance(op.text);
            m_painter.drawText(QRectF(op.at.x() - width / 2 - 1, op.at.y() - metrics.height() / 2, width + 2,
                                      metrics.height()),
                               Qt::AlignCenter, op.text);
            return;
        }
        double x = op.at.x();
        double room = op.maxWidth;
        if (op.emailIcon) {
            const double side = op.font.size;
            m_painter.drawPixmap(QRectF(x, op.at.y() - side / 2, side, side),
                                 symbolPixmap(QStringLiteral("envelope"), colour, side,
                                              m_painter.device()->devicePixelRatioF()),
                                 QRectF());
            x += side;
            room -= side;
        }
        const QString text = op.emailIcon ? QStringLiteral(" ") + op.text : op.text;
        // When `maxWidth` was measured from this same text, `room` equals the text's width, and
        // the extra half unit stops a rounding difference from eliding it. A negative room, left
        // when the icon is wider than `maxWidth`, counts as 0.
        const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(room, 0.0) + 0.5);
        m_painter.drawText(QRectF(x, op.at.y() - metrics.height() / 2, std::max(room, 0.0) + 1, metrics.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

    void operator()(const CardOp& op)
    {
        QPainterPath shape;
        shape.addRoundedRect(op.rect, op.cornerRadius, op.cornerRadius);
        if (op.shadow) {
            // A soft shadow 3 down: a few widening translucent copies stand in for a blur of 6.
            const QColor shadow = OVPalette::canvasShadow().resolve(m_appearance);
            m_painter.setPen(Qt::NoPen);
            for (int i = 1; i <= 4; ++i) {
                QColor layer = shadow;
                layer.setAlphaF(shadow.alphaF() / 3);
                // Grows by 1.5, 3, 4.5 and 6 in turn. All four copies overlap in the middle and
                // the last alone reaches the rim, so the shadow thins outwards; the corner radius
                // grows along to keep the outlines parallel.
                const double grow = 1.5 * i;
                QPainterPath blur;
                blur.addRoundedRect(op.rect.translated(0, 3).adjusted(-grow, -grow, grow, grow), op.cornerRadius + grow,
                                    op.cornerRadius + grow);
                m_painter.setBrush(layer);
                m_painter.drawPath(blur);
            }
        }
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(resolve(op.fill, m_appearance));
        m_painter.drawPath(shape);
        // The border is stroked after the fill because half its width lies inside the edge, where
        // the fill would cover it.
        m_painter.setBrush(Qt::NoBrush);
        m_painter.setPen(pen(resolve(op.border, m_appearance), 1, false));
        m_painter.drawPath(shape);
    }

private:
    // A copy of a cached dot or ring (`lineWidth` 0: a dot): the raster engine hands larger antialiased fills to
    // worker threads, and waking them for every dot of every frame costs more than the drawing. False where no
    // cache serves (a transform beyond a move, or nothing to draw).
    bool drawCached(QPointF centre, double radius, double lineWidth, const FieldPaint& paint)
    {
        const QTransform device = m_painter.deviceTransform();
        if (!m_dots || device.type() > QTransform::TxTranslate || radius <= 0)
            return false;
        const QColor colour = resolve(paint, m_appearance);
        const int quarterRadius = qRound(radius * 4);
        const int quarterWidth = qRound(lineWidth * 4);
        // Has to match the layout in dotImage, which puts the centre outer + 1 from the image's
        // corner. A dot of radius 12 centred at x 50.3 has its corner at 37.3, or 149 quarters;
        // that splits into pixel 37 and offset 1, so the dot is drawn centred at 37 + 13 + 0.25 =
        // 50.25.
        const double outer = quarterRadius / 4.0 + quarterWidth / 8.0;
        const QPointF corner = device.map(centre) - QPointF(outer + 1, outer + 1);
        const int qx = qRound(corner.x() * 4);
        const int qy = qRound(corner.y() * 4);
        const int x = floorDiv(qx, 4);
        const int y = floorDiv(qy, 4);
        const QImage& image = m_dots(colour.rgb(), quarterRadius, quarterWidth, qx - 4 * x, qy - 4 * y);
        const qreal opacity = m_painter.opacity();
        // The cached image is opaque, so the alpha comes in through the painter's opacity and a
        // fading dot keeps using one image. The former opacity is put back for the ops that
        // follow.
        m_painter.setOpacity(opacity * colour.alphaF());
        // The translation is taken off because the painter adds it again; the image then lands on
        // whole device pixels and needs no resampling.
        m_painter.drawImage(QPointF(x - device.dx(), y - device.dy()), image);
        m_painter.setOpacity(opacity);
        return true;
    }

    QPainter& m_painter;
    Appearance m_appearance;
    TextCache m_texts;
    DotCache m_dots;
};

} // namespace

void FieldPainter::paint(QPainter& painter, const FieldFrame& frame, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintStaticLayers(painter, frame, appearance);
    OpPainter paintOp(
        painter, appearance,
        [this](const QString& text, const QFont& font, const FontSpec& fontSpec) -> const QStaticText& {
            return staticText(text, font, fontSpec);
        },
        [this](QRgb rgb, int quarterRadius, int quarterWidth, int quarterX, int quarterY) -> const QImage& {
            return dotImage(rgb, quarterRadius, quarterWidth, quarterX, quarterY);
        });
    for (const FieldOp& op : frame.ops) {
        if (!isStaticLayer(op.layer))
            std::visit(paintOp, op.shape);
    }
    painter.restore();
}

void FieldPainter::paintStaticLayers(QPainter& painter, const FieldFrame& frame, Appearance appearance)
{
    QList<FieldOp> ops;
    for (const FieldOp& op : frame.ops) {
        if (isStaticLayer(op.layer))
            ops.append(op);
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The paper colour under the ops depends on the appearance, so that is compared too. The count
    // is checked before std::equal, which reads as many elements from the second list as the first
    // one has.
    const bool same = !m_static.isNull() && frame.size == m_staticSize && appearance == m_staticAppearance
                      && ratio == m_staticRatio && ops.size() == m_staticOps.size()
                      && std::equal(ops.cbegin(), ops.cend(), m_staticOps.cbegin(), sameOp);
    if (!same) {
        // The ground is opaque, so the image can be too, and drawing it is a plain copy.
        const QSize pixels = (frame.size * ratio).toSize();
        // A frame of 400 × 300 at ratio 2 gets 800 × 600 pixels. An empty frame still gets one
        // pixel, because a null image can't be painted on.
        m_static = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        m_static.setDevicePixelRatio(ratio);
        QPainter layers(&m_static);
        layers.setRenderHint(QPainter::Antialiasing);
        layers.fillRect(QRectF(QPointF(0, 0), frame.size), OVPalette::paper().resolve(appearance));
        OpPainter paintOp(layers, appearance);
        for (const FieldOp& op : ops)
            std::visit(paintOp, op.shape);
        layers.end();
        m_staticOps = std::move(ops);
        m_staticSize = frame.size;
        m_staticAppearance = appearance;
        m_staticRatio = ratio;
    }
    painter.drawImage(QPointF(0, 0), m_static);
}

const QStaticText& FieldPainter::staticText(const QString& text, const QFont& font, const FontSpec& fontSpec)
{
    const QString key = fontSpec.face + u'@' + QString::number(fontSpec.size) + u'@' + text;
    auto it = m_texts.find(key);
    if (it == m_texts.end()) {
        QStaticText laidOut(withoutDirectionControls(text));
        // Keeps QStaticText from reading text that contains tags as rich text.
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.prepare(QTransform(), font);
        it = m_texts.insert(key, laidOut);
    }
    return *it;
}

const QImage& FieldPainter::dotImage(QRgb rgb, int quarterRadius, int quarterWidth, int quarterX, int quarterY)
{
    // From the top: 24 bits of colour, 8 of width, 24 of radius and 4 for each offset, which is 0
    // to 3. Alpha has no part in the key, as the caller applies it when drawing.
    const quint64 key = (quint64(rgb & 0xffffffu) << 40) | (quint64(quarterWidth & 0xff) << 32)
                        | (quint64(quarterRadius) << 8) | quint64(quarterX << 4) | quint64(quarterY);
    auto it = m_dots.find(key);
    if (it == m_dots.end()) {
        // Dots come in few colours and sizes; a bound keeps a long-running field's cache small anyway.
        if (m_dots.size() >= kMaxDotImages)
            m_dots.clear();
        const double radius = quarterRadius / 4.0;
        const double width = quarterWidth / 4.0;
        const double outer = radius + width / 2;
        // Leaves a margin of 1 on both sides, plus 1 for an offset of up to 0.75. At radius 12 the
        // side is 26 + 1 = 27, and a dot offset by 0.75 ends at 13.75 + 12 = 25.75.
        const int side = int(std::ceil(2 * outer + 2)) + 1;
        // Drawn on one scratch image and copied out: an image painted on keeps a paint engine of its own,
        // and making one for each of a first frame's many dots cost more than the frame.
        if (m_dotScratch.width() < side)
            m_dotScratch = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        // The scratch may be larger than this dot and still hold the last one, so it is cleared
        // first; the copy below takes just the corner in use.
        m_dotScratch.fill(Qt::transparent);
        QPainter shape(&m_dotScratch);
        shape.setRenderHint(QPainter::Antialiasing);
        if (quarterWidth > 0) {
            shape.setPen(QPen(QColor(rgb), width));
            shape.setBrush(Qt::NoBrush);
        } else {
            shape.setPen(Qt::NoPen);
            shape.setBrush(QColor(rgb));
        }
        shape.drawEllipse(QPointF(outer + 1 + quarterX / 4.0, outer + 1 + quarterY / 4.0), radius, radius);
        shape.end();
        it = m_dots.insert(key, m_dotScratch.copy(0, 0, side, side));
    }
    return *it;
}

} // namespace orvane
