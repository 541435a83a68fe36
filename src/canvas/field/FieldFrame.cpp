/*
 * Ties the draw ops of a frame to the palette in both directions: fieldColor looks up the entry
 * behind a role, and contextRole turns the entry chosen for a relationship context back into a
 * role. isStaticLayer separates the backdrop and rings from the other layers. Nothing here keeps
 * state.
 */
#include "canvas/field/FieldFrame.h"

namespace orvane {

const OVColor& fieldColor(FieldRole role)
{
    switch (role) {
    case FieldRole::backdropGlow:
        return OVPalette::canvasBackdropGlow();
    case FieldRole::ring:
        return OVPalette::canvasRing();
    case FieldRole::rule:
        return OVPalette::rule();
    case FieldRole::ink:
        return OVPalette::ink();
    case FieldRole::inkSecondary:
        return OVPalette::inkSecondary();
    case FieldRole::inkMuted:
        return OVPalette::inkMuted();
    case FieldRole::contextPersonal:
        return OVPalette::contextPersonal();
    case FieldRole::contextProfessional:
        return OVPalette::contextProfessional();
    case FieldRole::contextGroup:
        return OVPalette::contextGroup();
    // Both roles share one entry, so the entry alone cannot tell them apart; contextRole answers
    // contextOther for it.
    case FieldRole::contextOther:
    case FieldRole::dimmedDot:
        return OVPalette::contextOther();
    case FieldRole::centreDot:
        return OVPalette::inkFill();
    case FieldRole::centreGlow:
        return OVPalette::canvasCenterGlow();
    case FieldRole::lensRing:
        return OVPalette::canvasLensRing();
    case FieldRole::highlightRing:
        return OVPalette::canvasHighlightRing();
    case FieldRole::spoke:
        return OVPalette::canvasSpoke();
    case FieldRole::link:
        return OVPalette::canvasLink();
    case FieldRole::selectedRing:
        return OVPalette::canvasSelectedRing();
    case FieldRole::labelLine:
        return OVPalette::canvasLabelLine();
    case FieldRole::cardFill:
        return OVPalette::panel();
    case FieldRole::white:
        return OVPalette::white();
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new role lacks its case.
    return OVPalette::ink();
}

bool isStaticLayer(FieldLayer layer)
{
    return layer == FieldLayer::backdrop || layer == FieldLayer::rings;
}

FieldRole contextRole(const std::optional<QString>& context)
{
    // contextColor owns the matching rule; this only names the entry it picked.
    const OVColor* color = &contextColor(context);
    // Addresses are compared, not colour values, so two entries of equal colour stay distinct.
    // This needs contextColor to return the palette's own objects and not copies.
    if (color == &OVPalette::contextPersonal())
        return FieldRole::contextPersonal;
    if (color == &OVPalette::contextProfessional())
        return FieldRole::contextProfessional;
    if (color == &OVPalette::contextGroup())
        return FieldRole::contextGroup;
    return FieldRole::contextOther;
}

} // namespace orvane
