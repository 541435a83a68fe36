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
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_title = new OVLabel(title, titleFont(), OVPalette::ink(), this);
    m_layout->addWidget(m_title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsPageScaffold::addContent(QWidget* content)
{
    m_layout->addWidget(content);
}

} // namespace orvane
