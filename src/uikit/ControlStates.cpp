/*
 * Keeps a control's own disabled opacity in a dynamic property, so a plain QWidget can carry one
 * without a subclass. shownOpacity reads it through disabledOpacity, which falls back to the kit's
 * value when none was set.
 */
#include "uikit/ControlStates.h"

#include <QVariant>
#include <QWidget>

namespace orvane {

namespace {
constexpr const char* kDisabledOpacityProperty = "ovDisabledOpacity";
} // namespace

void setDisabledOpacity(QWidget* control, qreal opacity)
{
    // The validity test lets a first call with the default value still be stored, although the
    // opacity read back is equal already.
    if (disabledOpacity(control) == opacity && control->property(kDisabledOpacityProperty).isValid())
        return;
    control->setProperty(kDisabledOpacityProperty, opacity);
    control->update();
}

qreal disabledOpacity(const QWidget* control)
{
    const QVariant own = control->property(kDisabledOpacityProperty);
    return own.isValid() ? own.toReal() : kControlDisabledOpacity;
}

qreal shownOpacity(const QWidget* control, bool pressed, qreal pressedOpacity)
{
    // Disabled wins over pressed.
    if (!control->isEnabled())
        return disabledOpacity(control);
    return pressed ? pressedOpacity : 1.0;
}

OVColor outlineBorder(const OVColor& base)
{
    return OVColor(base.resolve(Appearance::light), srgbColor(0x4A4A52), base.resolve(Appearance::highContrastLight),
                   srgbColor(0x6A6A73));
}

} // namespace orvane
