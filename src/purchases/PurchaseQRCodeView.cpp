/*
 * Shows an https link as a QR code, encoding each link once and sharing the image between views
 * through a cache guarded by a mutex. Both setters store the new value, resize the widget and ask
 * for a repaint; sizing and painting fetch the image by the same route. A link that gives no image
 * shrinks the widget to nothing.
 */
#include "purchases/PurchaseQRCodeView.h"

#include "uikit/OVPaint.h"

#include <QHash>
#include <QPainter>
#include <QUrl>

#include <qrencode.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace orvane {

namespace {

struct ImageCache {
    std::mutex mutex;
    QHash<QString, QImage> images;
};

// A local static is built on first use, and the language makes that safe across threads.
ImageCache& imageCache()
{
    static ImageCache cache;
    return cache;
}

// Counts calls to makeImage, including those that end without an image.
std::atomic<int> g_imagesMade{0};

} // namespace

PurchaseQRCodeView::PurchaseQRCodeView(const QString& link, int side, QWidget* parent)
    : QWidget(parent)
    , m_link(link)
    , m_side(side)
{
    setAccessibleName(QStringLiteral("QR code that opens this checkout on your phone"));
    fitToImage();
}

void PurchaseQRCodeView::setLink(const QString& link)
{
    if (link == m_link)
        return;
    m_link = link;
    fitToImage();
    // Needed besides the resize: two valid links give the same size, which alone would cause no
    // repaint.
    update();
}

void PurchaseQRCodeView::setSide(int side)
{
    if (side == m_side)
        return;
    m_side = side;
    fitToImage();
    update();
}

std::optional<QImage> PurchaseQRCodeView::image() const
{
    return cachedImage(m_link);
}

void PurchaseQRCodeView::fitToImage()
{
    if (image())
        setFixedSize(m_side + 2 * kPadding, m_side + 2 * kPadding);
    else
        setFixedSize(0, 0);
}

// The lock is not held while encoding, so two threads may both make the same image; the later
// insert just replaces an equal one. Failures are not stored, so a refused link is checked anew on
// each call.
std::optional<QImage> PurchaseQRCodeView::cachedImage(const QString& link)
{
    ImageCache& cache = imageCache();
    {
        std::lock_guard lock(cache.mutex);
        const auto found = cache.images.constFind(link);
        if (found != cache.images.constEnd())
            return *found;
    }
    std::optional<QImage> made = makeImage(link, kScale);
    if (made) {
        std::lock_guard lock(cache.mutex);
        cache.images.insert(link, *made);
    }
    return made;
}

int PurchaseQRCodeView::imagesMade()
{
    return g_imagesMade.load();
}

std::optional<QImage> PurchaseQRCodeView::makeImage(const QString& link, qreal scale)
{
    g_imagesMade.fetch_add(1);
    // On the text as written: QUrl lower-cases schemes, which would let "HTTPS" through.
    const qsizetype colon = link.indexOf(u':');
    if (colon < 0 || link.left(colon) != QLatin1String("https"))
        return std::nullopt;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // Whole pixels per module keep the edges sharp. A scale of 0.4 rounds to 0 and is refused.
    const int module = qRound(scale);
    if (module < 1)
        return std::nullopt;

    const QByteArray message = link.toUtf8();
    const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(message.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                          0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return std::nullopt;

    // For a code 21 modules wide at 4 pixels each, the image is 23 * 4 = 92 pixels square and the
    // first module starts at pixel 4.
    const int modules = code->width + 2; // a one-module white margin all round
    QImage image(modules * module, modules * module, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit of each byte says whether the module is dark.
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + 1) * module, (y + 1) * module, module, module, Qt::black);
        }
    }
    return image;
}

void PurchaseQRCodeView::paintEvent(QPaintEvent*)
{
    const std::optional<QImage> code = image();
    if (!code)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect(), 8), Qt::white);
    // Hard module edges at any side.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(kPadding, kPadding, m_side, m_side), *code);
}

} // namespace orvane
