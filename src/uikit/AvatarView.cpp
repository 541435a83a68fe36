/*
 * Paints a filled circle with up to two initials derived from a name. The initials are worked out
 * from the stored name whenever they are needed, so a new name takes only a repaint. Painting
 * shrinks the font to the diameter first, elides what is still too wide, and strokes the ring
 * last, over fill and text.
 */
#include "uikit/AvatarView.h"

#include "foundation/text/UnicodeText.h"

#include "uikit/OVFonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr qreal kMinimumScale = 0.6;

} // namespace

QString avatarInitials(const std::optional<QString>& name)
{
    // A direction control would stand as a first character of its own and show nothing.
    const QString text = withoutDirectionControls(name.value_or(QString()));
    QStringList words;
    QString current;
    for (QChar c : text) {
        // Repeated spaces add no empty word, since `current` is empty at the second one. "Ana
        // Maria Lopez" gives "Ana" and "Maria", stops at the space after "Maria", and ends as
        // "AM".
        if (c == u' ' || c == QChar(0x00A0)) {
            if (!current.isEmpty())
                words.append(std::exchange(current, QString()));
            if (words.size() == 2)
                break;
        } else {
            current.append(c);
        }
    }
    // The last word has no space after it, so it is still in `current` here.
    if (!current.isEmpty() && words.size() < 2)
        words.append(current);
    QString initials;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i)
        initials += firstGrapheme(words.at(i));
    initials = uppercased(initials);
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

qreal avatarFontSize(qreal size)
{
    // The floor of 8 takes over below a size of about 21: 20 × 0.38 is 7.6, so 8 is used.
    return std::max(size * 0.38, 8.0);
}

AvatarView::AvatarView(const std::optional<QString>& name, const OVColor& color, qreal size,
                       const std::optional<OVColor>& ring, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_color(color)
    , m_size(size)
    , m_ring(ring)
{
    // Rounded up so that a fractional diameter is not cut off: 24.5 gets a side of 25.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAccessibleName(name.value_or(QStringLiteral("Unknown")));
}

void AvatarView::setName(const std::optional<QString>& name)
{
    if (m_name == name)
        return;
    m_name = name;
    setAccessibleName(name.value_or(QStringLiteral("Unknown")));
    update();
}

QSize AvatarView::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

qreal AvatarView::fittedFontSize() const
{
    const qreal full = avatarFontSize(m_size);
    const QFontMetricsF fm(OVFonts::sans(full, FontWeight::semibold));
    const qreal width = fm.horizontalAdvance(initials());
    if (width <= m_size || width <= 0)
        return full;
    // At a size of 20, initials 25 wide scale by 0.8. Initials 40 wide would need 0.5 but stop at
    // 0.6, still 24 wide, which is why painting elides as well.
    return full * std::max(kMinimumScale, m_size / width);
}

void AvatarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF circle(0, 0, m_size, m_size);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color.color());
    p.drawEllipse(circle);

    QColor text = OVPalette::white().color();
    text.setAlphaF(0.95f);
    p.setPen(text);
    const QFont font = OVFonts::sans(fittedFontSize(), FontWeight::semibold);
    p.setFont(font);
    const QString elided = QFontMetricsF(font).elidedText(initials(), Qt::ElideRight, m_size);
    p.drawText(circle, Qt::AlignCenter, elided);

    if (m_ring) {
        // The ring lies inside the circle's edge so the widget's bounds do not clip it.
        p.setPen(QPen(m_ring->color(), 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
}

} // namespace orvane
