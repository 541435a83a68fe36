/*
 * Pins down the palette's contract: which concrete colour each palette entry gives for an
 * appearance, and which entry a context text selects. resolve() takes the appearance as an
 * argument and leaves shared state alone, while color() reads the process-wide current appearance,
 * so the test that changes it puts it back. Pointer comparisons are used wherever the identity of
 * a palette entry matters, which works because the accessors hand out the same object on each
 * call.
 */
#include "uikit/AppAppearance.h"
#include "uikit/OVPalette.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// HexArgb puts the alpha first, so a fully clear colour reads "#00000000" and opaque white
// "#FFFFFFFF". Upper case makes the text match the table literally.
QString hex(const QColor& c)
{
    return c.name(QColor::HexArgb).toUpper();
}

struct VariantCase {
    const char* name;
    const OVColor& color;
    Appearance appearance;
    const char* expected; // #AARRGGBB
};

TEST(Palette, ResolvesEachAppearanceToItsVariant)
{
    const VariantCase cases[] = {
        {"ink light", OVPalette::ink(), Appearance::light, "#FF1E1C18"},
        {"ink dark", OVPalette::ink(), Appearance::dark, "#FFEDEDEF"},
        {"paper dark", OVPalette::paper(), Appearance::dark, "#FF0B0B0C"},
        {"rule high-contrast light", OVPalette::rule(), Appearance::highContrastLight, "#FFBFB39C"},
        {"inkMuted high-contrast light", OVPalette::inkMuted(), Appearance::highContrastLight, "#FF5A5447"},
        {"inkFaint high-contrast light", OVPalette::inkFaint(), Appearance::highContrastLight, "#FF6B6456"},
        // No high-contrast variant: the ordinary one of the same brightness.
        {"ink high-contrast light", OVPalette::ink(), Appearance::highContrastLight, "#FF1E1C18"},
        {"inkMuted high-contrast dark", OVPalette::inkMuted(), Appearance::highContrastDark, "#FFA6A6AE"},
        {"paper high-contrast dark", OVPalette::paper(), Appearance::highContrastDark, "#FF0B0B0C"},
        {"rule high-contrast dark", OVPalette::rule(), Appearance::highContrastDark, "#FF333338"},
        {"buyerGoodTint light is clear", OVPalette::buyerGoodTint(), Appearance::light, "#00000000"},
        {"buyerWarningTint light is clear", OVPalette::buyerWarningTint(), Appearance::light, "#00000000"},
        {"segmentSelectedRule light", OVPalette::segmentSelectedRule(), Appearance::light, "#FFD6CDBB"},
        {"segmentSelectedRule dark is clear", OVPalette::segmentSelectedRule(), Appearance::dark, "#00000000"},
        {"white in dark", OVPalette::white(), Appearance::dark, "#FFFFFFFF"},
    };
    // Streaming the case name tells which row failed, as all rows share this one expectation.
    for (const auto& c : cases)
        EXPECT_EQ(hex(c.color.resolve(c.appearance)), QString::fromLatin1(c.expected)) << c.name;

    // Tints carry their opacity in dark only.
    EXPECT_NEAR(OVPalette::buyerGoodTint().resolve(Appearance::dark).alphaF(), 0.12, 0.005);
    // rgb() reports its alpha byte as 0xFF whatever the colour's opacity, so the mask strips it
    // and leaves the six colour digits.
    EXPECT_EQ(OVPalette::buyerGoodTint().resolve(Appearance::dark).rgb() & 0xFFFFFF, 0x4CC38Au);
    EXPECT_NEAR(OVPalette::buyerWarningTint().resolve(Appearance::dark).alphaF(), 0.12, 0.005);
}

TEST(Palette, InkOverlaysAreInkInLightAndWhiteInDark)
{
    const QColor light = OVPalette::pressedFill().resolve(Appearance::light);
    const QColor dark = OVPalette::pressedFill().resolve(Appearance::dark);
    // The tolerance of 0.003 exceeds half an 8-bit alpha step (1/510, about 0.002), so an opacity
    // rounded to 8 bits still passes: 0.035 becomes 9/255, about 0.0353.
    EXPECT_EQ(light.rgb() & 0xFFFFFF, 0x1E1C18u);
    EXPECT_NEAR(light.alphaF(), 0.035, 0.003);
    EXPECT_EQ(dark.rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(dark.alphaF(), 0.04, 0.003);
    EXPECT_NEAR(OVPalette::canvasSelectedRing().resolve(Appearance::highContrastDark).alphaF(), 0.85, 0.003);
}

TEST(Palette, ColoursAreMadeOnceAndShared)
{
    // Compares addresses, not values. The context test below relies on this identity.
    EXPECT_EQ(&OVPalette::ink(), &OVPalette::ink());
    EXPECT_EQ(&OVPalette::canvasSpoke(), &OVPalette::canvasSpoke());
}

TEST(Palette, ColourFollowsTheCurrentAppearance)
{
    // The appearance outlives this test, so it is saved first and restored last. The checks in
    // between are EXPECT, which continues after a failure, so the restore is still reached.
    const Appearance before = currentAppearance();
    setCurrentAppearance(Appearance::dark);
    EXPECT_EQ(OVPalette::ink().color().rgb() & 0xFFFFFF, 0xEDEDEFu);
    setCurrentAppearance(Appearance::light);
    EXPECT_EQ(OVPalette::ink().color().rgb() & 0xFFFFFF, 0x1E1C18u);
    setCurrentAppearance(before);
}

TEST(Palette, ContextColourMatchesWholeLowerCasedText)
{
    struct Case {
        std::optional<QString> context;
        const OVColor* expected;
    };
    // Matching ignores case but neither trims nor accepts prefixes: " personal" and "personally"
    // both fall back to contextOther(), as do an absent context and a null string.
    const Case cases[] = {
        {QStringLiteral("personal"), &OVPalette::contextPersonal()},
        {QStringLiteral("Professional"), &OVPalette::contextProfessional()},
        {QStringLiteral("PROFESSIONAL"), &OVPalette::contextProfessional()},
        {QStringLiteral("group"), &OVPalette::contextGroup()},
        {QStringLiteral("mixed"), &OVPalette::contextOther()},
        {std::nullopt, &OVPalette::contextOther()},
        {QString(), &OVPalette::contextOther()},
        {QStringLiteral(" personal"), &OVPalette::contextOther()},
        {QStringLiteral("personally"), &OVPalette::contextOther()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(&contextColor(c.context), c.expected) << c.context.value_or(QStringLiteral("<absent>")).toStdString();
}

TEST(Palette, AdaptiveColourHasOneOpacityAndNoHighContrastVariants)
{
    const OVColor c = adaptiveColor(0xF3EFE7, 0x0B0B0C, 0.5);
    EXPECT_EQ(c.resolve(Appearance::highContrastLight), c.resolve(Appearance::light));
    EXPECT_EQ(c.resolve(Appearance::highContrastDark), c.resolve(Appearance::dark));
    EXPECT_NEAR(c.resolve(Appearance::dark).alphaF(), 0.5, 0.003);
    EXPECT_EQ(c.resolve(Appearance::dark).rgb() & 0xFFFFFF, 0x0B0B0Cu);
}

} // namespace
