#include "flags/RecommendRow.h"

#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/WrappingLabel.h"

#include <QVBoxLayout>

namespace orvane {

RecommendRow::RecommendRow(const RecommendRowState& state, OnFlag onFlag, FeedbackVocabularyStore*, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_onFlag(std::move(onFlag))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    rebuildContent();
}

void RecommendRow::setState(const RecommendRowState& state)
{
    if (state == m_state)
        return;
    m_state = state;
    rebuildContent();
}

void RecommendRow::flag(RecommendationFlagReason reason, const std::optional<QString>& note) const
{
    if (m_onFlag)
        m_onFlag(reason, note);
}

void RecommendRow::rebuildContent()
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    OVLabel* text = wrappingLabel(m_state.item.item.value_or(QString()), OVFonts::sans(13), OVPalette::ink());
    text->setObjectName(QStringLiteral("recommend.item"));
    m_layout->addWidget(text);
}

} // namespace orvane
