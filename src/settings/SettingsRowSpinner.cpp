/*
 * Centres a small spinner in a holder whose fixed height is measured from a sample button.
 */
#include "settings/SettingsRowSpinner.h"

#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVSpinner.h"

#include <QHBoxLayout>

namespace orvane {

SettingsRowSpinner::SettingsRowSpinner(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = bareLayout(new QHBoxLayout(this), 0);
    m_spinner = new OVSpinner(OVSpinner::kSmallSize);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    // Built only to be measured; it goes away when the constructor returns.
    const OVButton sample(QStringLiteral("Remove"), OVOutlineButtonStyle(true));
    setFixedHeight(sample.sizeHint().height());
}

} // namespace orvane
