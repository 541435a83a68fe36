#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace orvane {

// The appearance a colour is drawn in. The two high-contrast cases are the accessibility appearances.
enum class Appearance { light, dark, highContrastLight, highContrastDark };

// The appearance windows are drawn in right now (see AppearanceController); light until set.
Appearance currentAppearance();
void setCurrentAppearance(Appearance appearance);

// A named colour with a light and a dark variant and optional high-contrast variants. All variants
// are made when the colour is made; resolving only picks one.
class OVColor {
public:
    OVColor(QColor light, QColor dark, std::optional<QColor> highContrastLight = std::nullopt,
            std::optional<QColor> highContrastDark = std::nullopt);

    QColor resolve(Appearance appearance) const;
    // Resolved against the current appearance.
    QColor color() const { return resolve(currentAppearance()); }

    QColor light() const { return m_light; }
    QColor dark() const { return m_dark; }

    bool operator==(const OVColor& other) const = default;

private:
    QColor m_light;
    QColor m_dark;
    std::optional<QColor> m_highContrastLight;
    std::optional<QColor> m_highContrastDark;
};

// An sRGB colour from 0xRRGGBB.
QColor srgbColor(quint32 hex, qreal opacity = 1.0);

OVColor dynamicColor(quint32 light, quint32 dark, std::optional<quint32> highContrastLight = std::nullopt,
                     std::optional<quint32> highContrastDark = std::nullopt);
// 0x1E1C18 at `lightAlpha` in light, white at `darkAlpha` in dark.
OVColor inkOverlay(qreal lightAlpha, qreal darkAlpha);
// For window backgrounds: both variants at `alpha`, no high-contrast variants.
OVColor adaptiveColor(quint32 lightHex, quint32 darkHex, qreal alpha);

// The palette: every colour is made once, on first read, and shared.
namespace OVPalette {
const OVColor& paper();
const OVColor& panel();
const OVColor& tile();
const OVColor& field();
const OVColor& chatPaper();
const OVColor& chip();
const OVColor& rule();
const OVColor& ruleStrong();
const OVColor& track();
const OVColor& ink();
const OVColor& inkSecondary();
const OVColor& inkMuted();
const OVColor& inkFaint();
const OVColor& inkFill();
const OVColor& onInkFill();
const OVColor& live();
const OVColor& accent();
const OVColor& buyerMuted();
const OVColor& buyerSecondary();
const OVColor& buyerRule();
const OVColor& buyerGood();
const OVColor& buyerGoodTint();
const OVColor& buyerWarning();
const OVColor& buyerWarningTint();
const OVColor& contextPersonal();
const OVColor& contextProfessional();
const OVColor& contextGroup();
const OVColor& contextOther();
const OVColor& canvasSelectedRing();
const OVColor& canvasHighlightRing();
const OVColor& selectedFill();
const OVColor& pressedFill();
const OVColor& rowSelectedFill();
const OVColor& segmentSelectedFill();
const OVColor& segmentSelectedRule();
const OVColor& sidebarSelectedFill();
const OVColor& white();
const OVColor& canvasBackdropGlow();
const OVColor& canvasRing();
const OVColor& canvasSpoke();
const OVColor& canvasLink();
const OVColor& canvasLensRing();
const OVColor& canvasLabelLine();
const OVColor& canvasCenterGlow();
const OVColor& floatingShadow();
const OVColor& canvasShadow();
} // namespace OVPalette

// The colour of a relationship context: whole-text match after lower-casing, else contextOther.
const OVColor& contextColor(const std::optional<QString>& context);

} // namespace orvane
