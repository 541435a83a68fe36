/*
 * Passes no title and sets the state before callers can connect.
 */
#include "settings/SettingsSwitch.h"

namespace orvane {

SettingsSwitch::SettingsSwitch(bool isOn, QWidget* parent)
    : OVToggle(QString(), parent)
{
    setChecked(isOn);
}

} // namespace orvane
