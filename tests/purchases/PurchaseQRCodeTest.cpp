/*
 * Checks that the QR code drawn for a checkout link reads back as that link, and that unsuitable
 * texts give no code. decode() passes a rendered image to zbar, a separate reader, so the tests
 * compare text, while direct pixel checks cover module size, margin and error-correction level.
 * The imagesMade() counter is shared by all views, so it is compared with a value taken
 * beforehand.
 */
#include "purchases/PurchaseQRCodeView.h"

#include "QtPrinters.h"

#include <QPixmap>

#include <zbar.h>

#include <gtest/gtest.h>

using namespace orvane;
using namespace zbar; // its C interface, which the header puts in a namespace for C++

namespace {

// What a phone's camera reads from the image: the texts of the QR codes found.
QStringList decode(const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    // Rows are copied one by one because QImage pads scan lines to a multiple of four bytes, while
    // zbar expects them back to back. Of a 30-pixel row's 32 bytes, 30 are copied.
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());

    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // Everything goes off first and QR on second; the other way round, QR would be off too.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* frame = zbar_image_create();
    zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(frame, static_cast<unsigned>(gray.width()), static_cast<unsigned>(gray.height()));
    // No cleanup handler is given, so pixels keeps ownership of the buffer and must outlive the
    // frame.
    zbar_image_set_data(frame, pixels.constData(), static_cast<unsigned long>(pixels.size()), nullptr);
    QStringList found;
    if (zbar_scan_image(scanner, frame) > 0) {
        for (const zbar_symbol_t* symbol = zbar_image_first_symbol(frame); symbol; symbol = zbar_symbol_next(symbol)) {
            found << QString::fromUtf8(zbar_symbol_get_data(symbol),
                                       static_cast<qsizetype>(zbar_symbol_get_data_length(symbol)));
        }
    }
    zbar_image_destroy(frame);
    zbar_image_scanner_destroy(scanner);
    return found;
}

bool dark(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

// The error-correction level from the format bits beside the top-left finder; `origin` is the first module's pixel.
int errorCorrectionBits(const QImage& image, int origin, int module)
{
    const auto at = [&](int column, int row) {
        return dark(image, origin + column * module + module / 2, origin + row * module + module / 2) ? 1 : 0;
    };
    // Row 6 and column 6 are skipped because they carry the timing pattern. The last loop reads
    // columns 5 down to 0 into bits 9 to 14, which leaves the level in the top two bits.
    int bits = 0;
    for (int i = 0; i <= 5; ++i)
        bits |= at(8, i) << i;
    bits |= at(8, 7) << 6;
    bits |= at(8, 8) << 7;
    bits |= at(7, 8) << 8;
    for (int i = 9; i < 15; ++i)
        bits |= at(14 - i, 8) << i;
    return ((bits ^ 0x5412) >> 13) & 0b11; // M is 00, L 01, H 10, Q 11
}

const QString kCheckout = QStringLiteral("https://pay.shop.example/checkout/"
                                         "7f3c2a?token=ab%20cd&next=%2Fdone%3Fok%3D1&n=%C3%A9t%C3%A9#summary");

} // namespace

TEST(PurchaseQRCode, refusesAnythingButAnHttpsLinkWithAHostAndTriesAgainEachDraw)
{
    for (const QString& link : {QStringLiteral("HTTPS://x.example"), QStringLiteral("http://x.example"),
                                QStringLiteral("https:///p"), QStringLiteral("not a url"), QString()}) {
        const int before = PurchaseQRCodeView::imagesMade();
        PurchaseQRCodeView view(link, 132);
        EXPECT_EQ(view.size(), QSize(0, 0)) << qPrintable(link);
        EXPECT_FALSE(view.image()) << qPrintable(link);
        // A failed attempt is counted and not remembered, so the counter rises by two for one
        // refused link.
        EXPECT_EQ(PurchaseQRCodeView::imagesMade(), before + 2) << qPrintable(link);
        EXPECT_FALSE(PurchaseQRCodeView::makeImage(link, 8)) << qPrintable(link);
    }
}

TEST(PurchaseQRCode, oneLinkRendersOnceForEveryViewAndSide)
{
    // No other test uses this link, so its image cannot be cached before counting starts.
    const QString link = QStringLiteral("https://cache.example/only-once");
    const int before = PurchaseQRCodeView::imagesMade();
    PurchaseQRCodeView first(link, 132);
    PurchaseQRCodeView second(link, 96);
    second.setSide(200);
    first.grab();
    second.grab();
    EXPECT_EQ(PurchaseQRCodeView::imagesMade(), before + 1);
    // The widget is 16 larger than its side: 200 + 16 = 216.
    EXPECT_EQ(second.size(), QSize(216, 216));
}

TEST(PurchaseQRCode, theDrawnCodeReadsBackAsTheExactLink)
{
    for (const QString& link : {kCheckout, QStringLiteral("https://x.example")}) {
        PurchaseQRCodeView view(link, 264);
        EXPECT_EQ(view.accessibleName(), QStringLiteral("QR code that opens this checkout on your phone"));
        EXPECT_EQ(decode(view.grab().toImage()), QStringList{link});
    }
}

TEST(PurchaseQRCode, modulesAreEightPixelsAtLevelM)
{
    const std::optional<QImage> image = PurchaseQRCodeView::makeImage(kCheckout, 8);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width() % 8, 0);
    EXPECT_EQ(image->width(), image->height());

    // The top-left finder starts after the one-module margin and is 7 modules of 8 pixels across.
    const int origin = 8;
    // Half a module below the finder's top edge, where seven modules are dark in a row. The run
    // covers x 8 to 63 and ends at the light separator.
    const int row = origin + 4;
    int run = 0;
    while (dark(*image, origin + run, row))
        ++run;
    EXPECT_EQ(run, 7 * 8);
    EXPECT_FALSE(dark(*image, origin - 1, row));
    EXPECT_EQ(errorCorrectionBits(*image, origin, 8), 0b00);
    EXPECT_EQ(decode(*image), QStringList{kCheckout});
}
