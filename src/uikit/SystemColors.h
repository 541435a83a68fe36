#pragma once

#include "uikit/OVPalette.h"

namespace orvane {

// The desktop system's named colours that some views draw with, in place of the palette: each with the light and
// dark values of the system that named them. The one table of them.
namespace SystemColors {
const OVColor& label();
const OVColor& secondaryLabel();
const OVColor& blue();
const OVColor& green();
const OVColor& orange();
const OVColor& purple();
const OVColor& red();
const OVColor& accent();
const OVColor& windowBackground();
const OVColor& controlBackground();
} // namespace SystemColors

} // namespace orvane
