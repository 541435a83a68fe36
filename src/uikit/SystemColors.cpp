/*
 * A table of named colours, each a pair of light and dark values. Every accessor builds its colour
 * on the first call and returns a reference to that same object from then on, so callers may keep
 * the reference while the program runs.
 */
#include "uikit/SystemColors.h"

namespace orvane::SystemColors {

namespace {

// Text colours are black or white at a fixed opacity, as the system draws them.
OVColor translucent(qreal lightAlpha, qreal darkAlpha)
{
    // The light value is black and the dark one white, each with its own alpha.
    return OVColor(srgbColor(0x000000, lightAlpha), srgbColor(0xFFFFFF, darkAlpha));
}

} // namespace

const OVColor& label()
{
    static const OVColor color = translucent(0.85, 0.85);
    return color;
}

const OVColor& secondaryLabel()
{
    // Half-opaque black on light, slightly stronger white on dark.
    static const OVColor color = translucent(0.50, 0.55);
    return color;
}

const OVColor& blue()
{
    static const OVColor color = dynamicColor(0x007AFF, 0x0A84FF);
    return color;
}

const OVColor& green()
{
    static const OVColor color = dynamicColor(0x28CD41, 0x32D74B);
    return color;
}

const OVColor& orange()
{
    static const OVColor color = dynamicColor(0xFF9500, 0xFF9F0A);
    return color;
}

const OVColor& purple()
{
    static const OVColor color = dynamicColor(0xAF52DE, 0xBF5AF2);
    return color;
}

const OVColor& red()
{
    static const OVColor color = dynamicColor(0xFF3B30, 0xFF453A);
    return color;
}

// The default (blue) accent.
const OVColor& accent()
{
    // Holds its own copy of the values in blue(), so a change to one does not reach the other.
    static const OVColor color = dynamicColor(0x007AFF, 0x0A84FF);
    return color;
}

const OVColor& windowBackground()
{
    static const OVColor color = dynamicColor(0xECECEC, 0x323232);
    return color;
}

const OVColor& controlBackground()
{
    static const OVColor color = dynamicColor(0xFFFFFF, 0x1E1E1E);
    return color;
}

} // namespace orvane::SystemColors
