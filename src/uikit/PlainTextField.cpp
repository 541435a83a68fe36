/*
 * Strips a line edit down to its text, recolours it at each appearance change, and can raise its
 * length limit.
 */
#include "uikit/PlainTextField.h"

#include "uikit/AppAppearance.h"
#include "uikit/OVPalette.h"

#include <QLineEdit>

#include <limits>

namespace orvane {

namespace {

void applyColors(QLineEdit& field)
{
    QPalette p = field.palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, OVPalette::ink().color());
    p.setColor(QPalette::PlaceholderText, OVPalette::inkMuted().color());
    field.setPalette(p);
}

} // namespace

void makePlainTextField(QLineEdit& field, const QFont& font)
{
    field.setFrame(false);
    field.setFont(font);
    field.setTextMargins(0, 0, 0, 0);
    field.setAttribute(Qt::WA_MacShowFocusRect, false);
    // The signal reports later changes only, so the first colours are set here.
    applyColors(field);
    // With the field as context, the connection ends when the field is destroyed, before the
    // captured pointer could dangle.
    QObject::connect(&AppearanceController::shared(), &AppearanceController::changed, &field,
                     [f = &field] { applyColors(*f); });
}

void keepWholeText(QLineEdit& field)
{
    field.setMaxLength(std::numeric_limits<int>::max());
}

} // namespace orvane
