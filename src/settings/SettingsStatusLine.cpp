/*
 * Mirrors a status into a child widget, which is replaced when the text or error flag differs
 * rather than updated in place.
 */
#include "settings/SettingsStatusLine.h"

#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsStatus.h"
#include "uikit/BareLayout.h"

#include <QVBoxLayout>

namespace orvane {

SettingsStatusLine::SettingsStatusLine(const SettingsStatus& status, QWidget* parent)
    : QWidget(parent)
    , m_status(&status)
    , m_layout(bareLayout(new QVBoxLayout(this), 0))
{
    connect(&status, &SettingsStatus::changed, this, &SettingsStatusLine::refresh);
    refresh();
}

void SettingsStatusLine::refresh()
{
    // The status is held by QPointer, so it may be destroyed before this widget does.
    if (!m_status)
        return;
    const std::optional<QString>& text = m_status->text();
    const bool isError = m_status->isError();
    // Showing the same text again keeps the widget already there.
    if (text == m_shownText && isError == m_shownIsError && (m_line || !text))
        return;
    m_shownText = text;
    m_shownIsError = isError;
    if (m_line) {
        m_layout->removeWidget(m_line);
        m_line->deleteLater();
        m_line = nullptr;
    }
    if (text) {
        m_line = new SettingsInlineStatus(*text, isError);
        m_layout->addWidget(m_line);
    }
}

} // namespace orvane
