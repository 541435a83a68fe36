/*
 * Builds a two-line card that acts as a single button. The constructor puts the content on a tile
 * and lays a mouse-transparent overlay above it, while the button's own paint event draws nothing.
 * Hover is kept in the card and press in the button base; a change in either asks the overlay to
 * repaint, and the overlay then reads the card's current look. The two text lines fit themselves
 * to the width the layout gives them, shrinking first and cutting with an ellipsis after that.
 */
#include "shell/MenuCard.h"

#include "foundation/text/UnicodeText.h"
#include "uikit/BareLayout.h"
#include "uikit/KbdChip.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane {

// Outline and fill are decided independently: a card pressed under the pointer gets both, one held
// down without hover gets the fill alone.
MenuCardLook menuCardLook(bool hovering, bool pressed)
{
    MenuCardLook look;
    look.radius = OVMetrics::radius10;
    if (hovering)
        look.outline = OVPalette::ruleStrong();
    look.pressFill = MenuCardButtonStyle::pressFill(pressed);
    return look;
}

std::optional<OVColor> MenuCardButtonStyle::pressFill(bool pressed)
{
    if (pressed)
        return OVPalette::pressedFill();
    return std::nullopt;
}

qreal MenuCardButtonStyle::radius()
{
    return OVMetrics::radius10;
}

qreal menuCardTextScale(qreal textWidth, qreal available)
{
    if (textWidth <= available || textWidth <= 0)
        return 1.0;
    return std::max(kMenuCardMinimumScale, available / textWidth);
}

// One line in a kit font and colour that shrinks to fit, then is cut with an ellipsis.
class MenuCard::FittedLine : public QWidget {
public:
    FittedLine(const QString& text, const QFont& font, const OVColor& color, QWidget* parent)
        : QWidget(parent)
        , m_text(text)
        , m_font(font)
        , m_color(color)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Ignored makes the layout treat the line's width hint as zero, so a long text cannot
        // widen the card.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Taken from the unshrunk font, so the card keeps its height when the text is scaled down.
        setFixedHeight(int(std::ceil(QFontMetricsF(font).height())));
    }

    const QString& text() const { return m_text; }
    // A repaint is enough: the height is fixed and the layout ignores the width, so new text
    // cannot change the geometry.
    void setText(const QString& text)
    {
        m_text = text;
        update();
    }
    QSize sizeHint() const override
    {
        return QSize(int(std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_text))), height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont font = m_font;
        const qreal scale = menuCardTextScale(QFontMetricsF(m_font).horizontalAdvance(m_text), width());
        if (scale < 1.0) {
            // A QFont holds its size in pixels or in points, and pixelSize() is -1 for the latter.
            // Pixel sizes are whole numbers, so the result is rounded down: 13 px at 0.9 is 11.7
            // and becomes 11. The lower bound of 1 is there because Qt rejects a pixel size of
            // zero.
            if (m_font.pixelSize() > 0)
                font.setPixelSize(std::max(1, int(std::floor(m_font.pixelSize() * scale))));
            else
                font.setPointSizeF(m_font.pointSizeF() * scale);
        }
        p.setFont(font);
        p.setPen(m_color.color());
        // Measured in the font already shrunk, so a line that fits after scaling is not cut.
        const QString shown = QFontMetricsF(font).elidedText(withoutDirectionControls(m_text), Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    QString m_text;
    QFont m_font;
    OVColor m_color;
};

// Paints the hover outline and the press fill above the card's content.
class MenuCard::Overlay : public QWidget {
public:
    explicit Overlay(MenuCard* card)
        : QWidget(card)
        , m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Read at paint time, so the overlay holds no copy of the hover or press state that could
        // go stale.
        const MenuCardLook look = m_card->look();
        if (!look.outline && !look.pressFill)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintShape(p, rect(), look.radius, look.pressFill ? std::optional(look.pressFill->color()) : std::nullopt,
                   look.outline ? std::optional(look.outline->color()) : std::nullopt);
    }

private:
    MenuCard* m_card;
};

MenuCard::MenuCard(const QString& title, const QString& subtitle, const std::optional<QString>& shortcut,
                   const std::function<QWidget*()>& leading, QWidget* parent)
    : QAbstractButton(parent)
    , m_shortcut(shortcut)
{
    using namespace OVMetrics;
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* content = new QWidget;
    auto* row = bareLayout(new QHBoxLayout(content), int(space10));
    if (leading) {
        // `leading` may be empty or return null; the texts then start at the leading edge. A view
        // it does return becomes a child of `content` through the layout.
        if (QWidget* view = leading()) {
            view->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(view, 0, Qt::AlignVCenter);
        }
    }
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = new FittedLine(title, OVFonts::bodyStrong(), OVPalette::ink(), content);
    m_subtitle = new FittedLine(subtitle, OVFonts::callout(), OVPalette::inkSecondary(), content);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch hands the texts all the width left over, which they need because they ask for
    // none themselves.
    row->addLayout(texts, 1);
    row->addSpacing(int(space6));
    if (shortcut) {
        auto* chip = new KbdChip(*shortcut, content);
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    // The attribute also covers a widget's children, so a press anywhere on the content reaches
    // the button.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_tile = new OVTile(space10, content, this);
    m_tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_tile);

    m_overlay = new Overlay(this);
    m_overlay->raise();
    // The base class has already changed isDown() when it emits these, so the repaint sees the new
    // state. They also fire when a held pointer leaves the hit shape and returns.
    connect(this, &QAbstractButton::pressed, m_overlay, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, m_overlay, qOverload<>(&QWidget::update));
}

QString MenuCard::title() const
{
    return m_title->text();
}

QString MenuCard::subtitle() const
{
    return m_subtitle->text();
}

void MenuCard::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
}

QSize MenuCard::sizeHint() const
{
    return layout()->sizeHint();
}

QSize MenuCard::minimumSizeHint() const
{
    return layout()->minimumSize();
}

// Pure virtual in QAbstractButton, so the override has to exist even though it draws nothing.
void MenuCard::paintEvent(QPaintEvent*)
{
    // The tile paints the card; the overlay paints hover and press above it.
}

// Uses the same rounded shape as the overlay, so a press in a corner outside the curve does not
// count. Hover is not limited this way: it follows the whole rectangle.
bool MenuCard::hitButton(const QPoint& pos) const
{
    return continuousRoundedRect(rect(), look().radius).contains(QPointF(pos));
}

void MenuCard::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    m_overlay->update();
    QAbstractButton::enterEvent(event);
}

void MenuCard::leaveEvent(QEvent* event)
{
    m_hovering = false;
    m_overlay->update();
    QAbstractButton::leaveEvent(event);
}

// The overlay is in no layout, so its size is kept equal to the card's here.
void MenuCard::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

} // namespace orvane
