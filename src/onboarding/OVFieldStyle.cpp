/*
 * Dresses a line edit for the setup wizard: the font is set once, while the colours are resolved
 * for the current appearance and set again whenever it changes.
 */
#include "onboarding/OVFieldStyle.h"

#include "uikit/AppAppearance.h"
#include "uikit/OVFonts.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"

#include <QLineEdit>

namespace orvane {

namespace {

constexpr qreal kMonoSize = 13;

void restyle(QLineEdit* field)
{
    const Appearance appearance = currentAppearance();
    field->setStyleSheet(OVFieldStyle::styleSheet(appearance));
    // The sheet names no placeholder colour, so that one goes through the field's palette.
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, OVPalette::inkMuted().resolve(appearance));
    field->setPalette(palette);
}

} // namespace

QFont OVFieldStyle::font() const
{
    if (mono)
        return OVFonts::face(fontFaceName(QStringLiteral("GeistMono"), FontWeight::medium), kMonoSize);
    return OVFonts::body();
}

QString OVFieldStyle::styleSheet(Appearance appearance)
{
    // HexArgb writes #AARRGGBB, so a translucent palette colour keeps its alpha.
    const auto hex = [appearance](const OVColor& color) { return color.resolve(appearance).name(QColor::HexArgb); };
    // The three-argument call fills %1 to %3, the later ones %4 to %6 in turn. At the sides, 11 of
    // padding and 1 of border make the inset of 12.
    return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; "
                          "padding: %5px %6px; }")
        .arg(hex(OVPalette::field()), hex(OVPalette::ink()), hex(OVPalette::rule()))
        .arg(int(OVMetrics::radius8))
        .arg(int(OVMetrics::space10) - 1) // the outline takes the first pixel of the inset
        .arg(int(OVMetrics::space12) - 1);
}

void OVFieldStyle::apply(QLineEdit* field) const
{
    field->setFrame(false);
    field->setFont(font());
    restyle(field);
    // The field is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards. Each call of apply adds another connection.
    QObject::connect(&AppearanceController::shared(), &AppearanceController::changed, field,
                     [field] { restyle(field); });
}

} // namespace orvane
