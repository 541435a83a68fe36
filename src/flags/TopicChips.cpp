/*
 * Lays out topic chips in a fixed-size row inside a scroll area without bars. `setTopics` is the
 * single path for content, used by the constructor too: it replaces the chips, hides the widget
 * when none remain and announces the new size, which the size hints derive from the chips.
 */
#include "flags/TopicChips.h"

#include "beliefs/Chip.h"
#include "uikit/OVMetrics.h"

#include <QHBoxLayout>

namespace orvane {

TopicChips::TopicChips(const std::optional<QStringList>& topics, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);

    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(int(OVMetrics::space4));
    // Holds the row at its natural width, so chips overflow and scroll instead of being squeezed.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);
    setTopics(topics);
}

QStringList TopicChips::kept(const std::optional<QStringList>& topics)
{
    QStringList kept;
    for (const QString& topic : topics.value_or(QStringList())) {
        if (!topic.isEmpty())
            kept.append(topic);
    }
    return kept;
}

void TopicChips::setTopics(const std::optional<QStringList>& topics)
{
    m_topics = topics;
    const QStringList shown = kept(topics);
    // Deleting the chips also takes them out of the layout; the list is cleared at once so no
    // dangling pointers stay in it.
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const QString& topic : shown) {
        auto* chip = new Chip(topic, topicChipLook(), m_row);
        m_layout->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips.append(chip);
    }
    m_row->adjustSize();
    // Hidden takes no room in a layout; a top-level widget is never shown from here.
    if (shown.isEmpty())
        hide();
    else if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide) && parentWidget())
        show();
    updateGeometry();
}

QSize TopicChips::sizeHint() const
{
    if (m_chips.isEmpty())
        return QSize(0, 0);
    return m_row->sizeHint();
}

QSize TopicChips::minimumSizeHint() const
{
    // Zero width lets a parent make the area narrower than its chips, while the height stays in
    // full.
    return QSize(0, sizeHint().height());
}

} // namespace orvane
