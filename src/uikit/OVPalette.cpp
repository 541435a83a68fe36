/*
 * Holds the palette and the one process-wide appearance it is resolved against. A colour carries
 * its variants from the start; OVColor::color() reads the current appearance at the time of the
 * call and resolve() picks the variant. The QColor it returns is a plain value that does not
 * follow later changes, so code that stores one, in a QPalette for example, has to fetch it again
 * after a change.
 */
#include "uikit/OVPalette.h"

#include <atomic>

namespace orvane {

namespace {

// Atomic so that it can be read and written from different threads. Relaxed order is enough
// because no other data is published along with the value.
std::atomic<Appearance> g_appearance{Appearance::light};

QColor whiteAt(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

QColor black(qreal opacity)
{
    QColor c(Qt::black);
    c.setAlphaF(float(opacity));
    return c;
}

// Alpha 0, which paintShape treats as nothing to draw; a pair can use it to have a colour in one
// appearance only.
QColor clear()
{
    return QColor(Qt::transparent);
}

OVColor pair(QColor light, QColor dark)
{
    return OVColor(std::move(light), std::move(dark));
}

} // namespace

Appearance currentAppearance()
{
    return g_appearance.load(std::memory_order_relaxed);
}

// Only stores the value: no repaint or signal follows from here, so telling the widgets is up to
// the caller.
void setCurrentAppearance(Appearance appearance)
{
    g_appearance.store(appearance, std::memory_order_relaxed);
}

OVColor::OVColor(QColor light, QColor dark, std::optional<QColor> highContrastLight,
                 std::optional<QColor> highContrastDark)
    : m_light(std::move(light))
    , m_dark(std::move(dark))
    , m_highContrastLight(std::move(highContrastLight))
    , m_highContrastDark(std::move(highContrastDark))
{
}

// A missing high-contrast variant falls back to the normal one of the same side, never to the
// other side. In highContrastLight, `rule` gives its own 0xBFB39C, while `ink`, which has no such
// variant, gives its light 0x1E1C18.
QColor OVColor::resolve(Appearance appearance) const
{
    switch (appearance) {
    case Appearance::dark:
        return m_dark;
    case Appearance::highContrastDark:
        return m_highContrastDark.value_or(m_dark);
    case Appearance::highContrastLight:
        return m_highContrastLight.value_or(m_light);
    // Leaves the switch for the final return, which also gives a value outside the enumeration the
    // light variant.
    case Appearance::light:
        break;
    }
    return m_light;
}

// Takes one byte per channel, red highest: 0xA6461F becomes 166, 70, 31. Bits above the lowest 24
// are masked away, so alpha can come only from `opacity`.
QColor srgbColor(quint32 hex, qreal opacity)
{
    QColor c = QColor::fromRgb(int((hex >> 16) & 0xFF), int((hex >> 8) & 0xFF), int(hex & 0xFF));
    c.setAlphaF(float(opacity));
    return c;
}

OVColor dynamicColor(quint32 light, quint32 dark, std::optional<quint32> highContrastLight,
                     std::optional<quint32> highContrastDark)
{
    // Stay empty when no value is given, which is what makes resolve() fall back. Being optionals,
    // they also let 0x000000 count as a real colour rather than as "none".
    std::optional<QColor> hcl;
    std::optional<QColor> hcd;
    if (highContrastLight)
        hcl = srgbColor(*highContrastLight);
    if (highContrastDark)
        hcd = srgbColor(*highContrastDark);
    return OVColor(srgbColor(light), srgbColor(dark), hcl, hcd);
}

// Without high-contrast variants, so the overlay keeps the same alpha in those appearances.
OVColor inkOverlay(qreal lightAlpha, qreal darkAlpha)
{
    return OVColor(srgbColor(0x1E1C18, lightAlpha), whiteAt(darkAlpha));
}

OVColor adaptiveColor(quint32 lightHex, quint32 darkHex, qreal alpha)
{
    return OVColor(srgbColor(lightHex, alpha), srgbColor(darkHex, alpha));
}

namespace OVPalette {

// Function-local statics: made once, thread-safe, on first read.
#define OV_COLOR(name, ...)                                                                                            \
    const OVColor& name()                                                                                              \
    {                                                                                                                  \
        static const OVColor c = __VA_ARGS__;                                                                          \
        return c;                                                                                                      \
    }

// Each line defines one accessor that the header declares, so a new colour needs an entry in both
// places. The third and fourth values are the high-contrast variants, and some repeat a stronger
// neighbour: `rule` takes the values of `ruleStrong`, and `inkFaint` the normal values of
// `inkMuted`.
OV_COLOR(paper, dynamicColor(0xF3EFE7, 0x0B0B0C))
OV_COLOR(panel, dynamicColor(0xE9E3D6, 0x141416))
OV_COLOR(tile, dynamicColor(0xE1DACB, 0x1B1B1E))
OV_COLOR(field, dynamicColor(0xF8F5EE, 0x141416))
OV_COLOR(chatPaper, dynamicColor(0xEFEADF, 0x141416))
OV_COLOR(chip, dynamicColor(0xE9E0CC, 0x1B1B1E))
OV_COLOR(rule, dynamicColor(0xD6CDBB, 0x222225, 0xBFB39C, 0x333338))
OV_COLOR(ruleStrong, dynamicColor(0xBFB39C, 0x333338))
OV_COLOR(track, dynamicColor(0xDDD5C4, 0x2A2A2E))
OV_COLOR(ink, dynamicColor(0x1E1C18, 0xEDEDEF))
OV_COLOR(inkSecondary, dynamicColor(0x3F3A31, 0xA6A6AE))
OV_COLOR(inkMuted, dynamicColor(0x6B6456, 0x77777F, 0x5A5447, 0xA6A6AE))
OV_COLOR(inkFaint, dynamicColor(0x8A8272, 0x55555C, 0x6B6456, 0x77777F))
OV_COLOR(inkFill, dynamicColor(0x1E1C18, 0xFFFFFF))
OV_COLOR(onInkFill, dynamicColor(0xF3EFE7, 0x111113))
OV_COLOR(live, dynamicColor(0x2F7D57, 0x4CC38A))
OV_COLOR(accent, dynamicColor(0xA6461F, 0xC99A6B))
OV_COLOR(buyerMuted, dynamicColor(0x6B6456, 0x8C8C94))
OV_COLOR(buyerSecondary, dynamicColor(0x3F3A31, 0xB4B4BB))
OV_COLOR(buyerRule, dynamicColor(0xD6CDBB, 0x26262A))
OV_COLOR(buyerGood, dynamicColor(0x1E1C18, 0x6FD4A2))
OV_COLOR(buyerGoodTint, pair(clear(), srgbColor(0x4CC38A, 0.12)))
OV_COLOR(buyerWarning, dynamicColor(0xA6461F, 0xD9B38A))
OV_COLOR(buyerWarningTint, pair(clear(), srgbColor(0xC99A6B, 0.12)))
OV_COLOR(contextPersonal, dynamicColor(0x8B4FA3, 0xB584C9))
OV_COLOR(contextProfessional, dynamicColor(0x33669C, 0x6F9BC4))
OV_COLOR(contextGroup, dynamicColor(0x9A5F28, 0xC99A6B))
OV_COLOR(contextOther, dynamicColor(0x76716A, 0x7C7C85))
OV_COLOR(canvasSelectedRing, inkOverlay(0.75, 0.85))
OV_COLOR(canvasHighlightRing, inkOverlay(0.22, 0.35))
OV_COLOR(selectedFill, inkOverlay(0.07, 0.10))
OV_COLOR(pressedFill, inkOverlay(0.035, 0.04))
OV_COLOR(rowSelectedFill, inkOverlay(0.05, 0.06))
OV_COLOR(segmentSelectedFill, pair(srgbColor(0xFBF8F2), whiteAt(0.12)))
OV_COLOR(segmentSelectedRule, pair(srgbColor(0xD6CDBB), clear()))
OV_COLOR(sidebarSelectedFill, inkOverlay(0.06, 0.08))
OV_COLOR(white, pair(QColor(Qt::white), QColor(Qt::white)))
OV_COLOR(canvasBackdropGlow, pair(whiteAt(0.55), whiteAt(0.03)))
OV_COLOR(canvasRing, dynamicColor(0xD6CDBB, 0x1B1B1E))
OV_COLOR(canvasSpoke, inkOverlay(0.24, 0.18))
OV_COLOR(canvasLink, inkOverlay(0.13, 0.10))
OV_COLOR(canvasLensRing, inkOverlay(0.22, 0.30))
OV_COLOR(canvasLabelLine, inkOverlay(0.12, 0.14))
OV_COLOR(canvasCenterGlow, pair(srgbColor(0xA6461F, 0.14), whiteAt(0.35)))
OV_COLOR(floatingShadow, pair(srgbColor(0x3F3A31, 0.14), black(0.60)))
OV_COLOR(canvasShadow, pair(srgbColor(0x3F3A31, 0.12), black(0.55)))

#undef OV_COLOR

} // namespace OVPalette

// Returns a reference to one of the shared palette statics, so it stays valid after the call and
// still needs color() to follow the appearance.
const OVColor& contextColor(const std::optional<QString>& context)
{
    if (!context)
        return OVPalette::contextOther();
    // Makes "Personal" and "PERSONAL" match; nothing is trimmed, so "personal " with a trailing
    // space ends at contextOther.
    const QString lowered = context->toLower();
    if (lowered == u"personal")
        return OVPalette::contextPersonal();
    if (lowered == u"professional")
        return OVPalette::contextProfessional();
    if (lowered == u"group")
        return OVPalette::contextGroup();
    return OVPalette::contextOther();
}

} // namespace orvane
