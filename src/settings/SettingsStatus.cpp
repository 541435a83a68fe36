/*
 * Each shown text ends in one of two ways: its own timer or an explicit clear.
 */
#include "settings/SettingsStatus.h"

namespace orvane {

SettingsStatus::SettingsStatus(std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(std::move(scheduler))
{
}

void SettingsStatus::show(const QString& text, bool isError)
{
    m_clear.cancel();
    m_text = text;
    m_isError = isError;
    emit changed();
    m_clear = m_scheduler->after(seconds(kShownSeconds), this, [this] {
        m_text.reset();
        emit changed();
    });
}

void SettingsStatus::clear()
{
    m_clear.cancel();
    // With nothing shown there is no change to report, so no signal goes out.
    if (!m_text)
        return;
    m_text.reset();
    emit changed();
}

} // namespace orvane
