#pragma once

#include "uikit/OVPalette.h"

class QWidget;

namespace orvane {

// The one look of a control that cannot be used now: the whole control, label and face, drawn at this opacity.
inline constexpr qreal kControlDisabledOpacity = 0.45;

// The opacity a control is drawn at: dimmed while disabled, else at `pressedOpacity` while held.
inline qreal controlOpacity(bool enabled, bool pressed = false, qreal pressedOpacity = 1.0)
{
    return !enabled ? kControlDisabledOpacity : pressed ? pressedOpacity : 1.0;
}

// A control whose screen dims it its own way while disabled (1 for not at all); the kit's controls read it when
// they paint, so a view never dims a control on top of the control's own dimming.
void setDisabledOpacity(QWidget* control, qreal opacity);
qreal disabledOpacity(const QWidget* control);
// The opacity `control` is drawn at now, as above with its own disabled opacity.
qreal shownOpacity(const QWidget* control, bool pressed = false, qreal pressedOpacity = 1.0);

// The border of an outlined control: `base` in light, and in dark a rule that stands out from the dark paper, where
// the dark rules are drawn to recede.
OVColor outlineBorder(const OVColor& base);

} // namespace orvane
