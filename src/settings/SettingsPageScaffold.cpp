#include "settings/SettingsPageScaffold.h"

#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"

#include <QVBoxLayout>

namespace orvane {

namespace {

QFont titleFont()
{
    QFont font = OVFonts::sans(17, FontWeight::semibold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return font;
}

} // namespace

SettingsPageScaffold::SettingsPageScaffold(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(20);
    // Topped by a stretch, not by a top alignment: an aligned layout gets no more than its size hint's
    // height, which clips content that wraps onto more lines than the hint counts.
    m_layout->setAlignment(Qt::AlignLeft);
    m_title = new OVLabel(title, titleFont(), OVPalette::ink(), this);
    m_layout->addWidget(m_title);
    m_layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsPageScaffold::addContent(QWidget* content)
{
    m_layout->insertWidget(m_layout->count() - 1, content);
}

} // namespace orvane
