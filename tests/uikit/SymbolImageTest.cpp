/*
 * Checks that each mapped symbol name leads to an SVG that can be tinted, that an unknown name
 * gives no icon name and a null pixmap, and that a drawn pixmap has the asked colour and size.
 */
#include "uikit/SymbolImage.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(SymbolImage, EveryMappedSymbolHasAnIcon)
{
    // Without this check an empty table would skip the loop and pass.
    ASSERT_FALSE(symbolIconTable().isEmpty());
    for (auto it = symbolIconTable().cbegin(); it != symbolIconTable().cend(); ++it) {
        const auto svg = symbolSvg(it.key());
        ASSERT_TRUE(svg.has_value()) << it.key().toStdString() << " → " << it.value().toStdString();
        EXPECT_TRUE(svg->contains("currentColor")) << it.key().toStdString();
    }
    EXPECT_EQ(symbolIconName(QStringLiteral("no.such.symbol")), std::nullopt);
    EXPECT_TRUE(symbolPixmap(QStringLiteral("no.such.symbol"), Qt::black, 16).isNull());
}

TEST(SymbolImage, DrawsInTheAskedColourAndSize)
{
    const QPixmap pixmap = symbolPixmap(QStringLiteral("checkmark.circle.fill"), QColor(0x2F, 0x7D, 0x57), 16, 2.0);
    ASSERT_FALSE(pixmap.isNull());
    // 16 logical pixels at a ratio of 2.0 make 32 device pixels a side.
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only fully opaque, exact matches count; blended edge pixels are left out.
            if (c.alpha() == 255 && c.red() == 0x2F && c.green() == 0x7D && c.blue() == 0x57)
                ++tinted;
        }
    }
    EXPECT_GT(tinted, 50);
}

} // namespace
