/*
 * Lays out one content widget inside equal margins and paints a rounded surface behind it. The
 * constructor installs the layout before it calls setContent(), which relies on it.
 */
#include "uikit/OVCard.h"

#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

OVCard::OVCard(qreal padding, const OVColor& fill, qreal radius, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_padding(padding)
    , m_fill(fill)
    , m_radius(radius)
{
    auto* layout = new QVBoxLayout(this);
    // Layout margins are whole pixels, so 12.5 becomes 13; padding() still reports 12.5.
    const int m = int(std::lround(padding));
    layout->setContentsMargins(m, m, m, m);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (content)
        setContent(content);
}

void OVCard::setContent(QWidget* content)
{
    // The cast holds because the constructor installs a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (m_content) {
        layout->removeWidget(m_content);
        // Deletion waits for the event loop, so content can be replaced from within its own
        // handler.
        m_content->deleteLater();
    }
    m_content = content;
    if (content)
        layout->addWidget(content);
}

void OVCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintShape(p, rect(), m_radius, m_fill.color(), OVPalette::rule().color());
}

OVTile::OVTile(qreal padding, QWidget* content, QWidget* parent)
    : OVCard(padding, OVPalette::tile(), OVMetrics::radius10, content, parent)
{
}

} // namespace orvane
