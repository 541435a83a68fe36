#pragma once

#include "uikit/OVToggle.h"

namespace orvane {

// A bare switch in the kit's look; the page puts its own title beside it and reacts to `toggled`.
class SettingsSwitch : public OVToggle {
    Q_OBJECT
public:
    explicit SettingsSwitch(bool isOn, QWidget* parent = nullptr);
};

} // namespace orvane
