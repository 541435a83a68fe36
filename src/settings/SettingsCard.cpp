/*
 * Stacks an optional label above an OVCard that wraps a body widget. Rows passed to addContent()
 * go into the body's layout, not into the outer one that holds label and card.
 */
#include "settings/SettingsCard.h"

#include "uikit/BareLayout.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVCard.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"

#include <QVBoxLayout>

namespace orvane {

SettingsCard::SettingsCard(const std::optional<QString>& label, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = bareLayout(new QVBoxLayout(this), int(OVMetrics::space8));
    if (label) {
        m_label = new MonoSectionLabel(*label, OVPalette::inkMuted(), this);
        m_label->setContentsMargins(2, 0, 0, 0);
        layout->addWidget(m_label);
    }
    auto* body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(int(OVMetrics::space14), int(OVMetrics::space4), int(OVMetrics::space14),
                               int(OVMetrics::space4));
    // Rows must bring their own vertical padding and dividers, since the layout puts nothing
    // between them.
    m_body->setSpacing(0);
    m_card = new OVCard(0, OVPalette::panel(), OVMetrics::radius12, body, this);
    layout->addWidget(m_card);
    // Not capped at the size hint: wrapped rows need their height for the width they get.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsCard::addContent(QWidget* content)
{
    // Rows appear in call order. The layout makes the body widget the parent of the content, which
    // then owns it.
    m_body->addWidget(content);
}

} // namespace orvane
