#include "uikit/OVSettingRow.h"

#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

OVSettingRow::OVSettingRow(const QString& title, const std::optional<QString>& detail, QWidget* control,
                           QWidget* parent)
    : QWidget(parent)
    , m_control(control)
{
    using namespace OVMetrics;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, int(space10), 0, int(space10));
    row->setSpacing(int(space16));

    m_texts = new QVBoxLayout();
    m_texts->setSpacing(3);
    m_texts->setContentsMargins(0, 0, 0, 0);
    m_title = new OVLabel(title, OVFonts::bodyMedium(), OVPalette::ink(), this);
    // A title longer than its place wraps, as the detail does, rather than lose its end under the control.
    m_title->setWordWrap(true);
    m_texts->addWidget(m_title);
    setDetail(detail);
    row->addLayout(m_texts, 1);
    // The spacer of at least 8, with the row's spacing on both sides of it.
    row->addSpacerItem(new QSpacerItem(int(space8), 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    if (control) {
        control->setAccessibleName(title);
        row->addWidget(control, 0, Qt::AlignVCenter);
    }
}

void OVSettingRow::setTexts(const QString& title, const std::optional<QString>& detail)
{
    m_title->setText(title);
    if (m_control)
        m_control->setAccessibleName(title);
    setDetail(detail);
}

void OVSettingRow::setDetail(const std::optional<QString>& detail)
{
    if (!detail || detail->isEmpty()) {
        delete m_detail;
        m_detail = nullptr;
        return;
    }
    if (m_detail) {
        m_detail->setText(*detail);
        return;
    }
    m_detail = new OVLabel(*detail, OVFonts::callout(), OVPalette::inkSecondary(), this);
    m_detail->setWordWrap(true);
    m_texts->addWidget(m_detail);
}

} // namespace orvane
