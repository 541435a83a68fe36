#include "uikit/OVSettingRow.h"

#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

OVSettingRow::OVSettingRow(const QString& title, const std::optional<QString>& detail, QWidget* control, QWidget* parent)
    : QWidget(parent)
    , m_control(control)
{
    using namespace OVMetrics;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, int(space10), 0, int(space10));
    row->setSpacing(int(space16));

    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->setContentsMargins(0, 0, 0, 0);
    m_title = new OVLabel(title, OVFonts::bodyMedium(), OVPalette::ink(), this);
    texts->addWidget(m_title);
    if (detail && !detail->isEmpty()) {
        m_detail = new OVLabel(*detail, OVFonts::callout(), OVPalette::inkSecondary(), this);
        m_detail->setWordWrap(true);
        texts->addWidget(m_detail);
    }
    row->addLayout(texts, 1);
    // The spacer of at least 8, with the row's spacing on both sides of it.
    row->addSpacerItem(new QSpacerItem(int(space8), 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    if (control) {
        control->setAccessibleName(title);
        row->addWidget(control, 0, Qt::AlignVCenter);
    }
}

} // namespace orvane
