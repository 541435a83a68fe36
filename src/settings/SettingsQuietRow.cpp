/*
 * Puts an optional small spinner and a muted text in one row. Whether there is a spinner is
 * settled at construction and does not change later.
 */
#include "settings/SettingsQuietRow.h"

#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSpinner.h"

#include <QHBoxLayout>

namespace orvane {

SettingsQuietRow::SettingsQuietRow(const QString& text, bool loading, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(8);
    if (loading) {
        m_spinner = new OVSpinner(OVSpinner::kSmallSize, this);
        row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    }
    m_text = new OVLabel(text, OVFonts::sans(12), OVPalette::inkMuted(), this);
    // The text gets all the width the spinner leaves and wraps within it.
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
}

} // namespace orvane
