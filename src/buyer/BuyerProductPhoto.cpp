/*
 * Loads one product image and paints it fitted into a rounded frame, or a captioned stripe while
 * there is none. setUrl starts over each time: it clears the image, checks the address and asks
 * the loader, whose reply stores the image and requests a repaint. A generation number ties each
 * reply to the call that asked for it.
 */
#include "buyer/BuyerProductPhoto.h"

#include "buyer/BuyerPhotoLoader.h"
#include "buyer/BuyerPhotoStripe.h"
#include "buyer/BuyerURL.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/OVFonts.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"

#include <QPainter>

namespace orvane {

namespace {
constexpr qreal kRadius = 4;
constexpr qreal kImageInset = 12;
constexpr qreal kCaptionPadding = 8;

bool isLight(Appearance appearance)
{
    return appearance == Appearance::light || appearance == Appearance::highContrastLight;
}
} // namespace

BuyerProductPhoto::BuyerProductPhoto(const std::optional<QString>& url, const QString& caption, QWidget* parent,
                                     BuyerPhotoLoader* loader)
    : QWidget(parent)
    , m_loader(loader ? *loader : BuyerPhotoLoader::shared())
    , m_caption(caption)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setUrl(url);
}

void BuyerProductPhoto::setUrl(const std::optional<QString>& url)
{
    // Counted up before the early return, so clearing the address also outdates a pending reply.
    // If call 1 is answered after call 2, its captured 1 no longer equals 2 and the image is
    // dropped.
    const quint64 generation = ++m_generation;
    m_image = QImage();
    m_imageUrl = buyerHTTPSURL(url);
    update();
    if (!m_imageUrl)
        return;
    m_loader.load(*m_imageUrl, this, [this, generation](const QImage& image) {
        if (generation != m_generation)
            return; // the address changed meanwhile
        m_image = image;
        update();
    });
}

void BuyerProductPhoto::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    p.setClipPath(continuousRoundedRect(r, kRadius));
    if (m_image.isNull()) {
        paintPhotoStripe(p, r);
        p.setFont(OVFonts::mono(10));
        p.setPen(OVPalette::buyerMuted().color());
        p.drawText(r.adjusted(kCaptionPadding, kCaptionPadding, -kCaptionPadding, -kCaptionPadding),
                   Qt::AlignCenter | Qt::TextWordWrap, withoutDirectionControls(m_caption));
        return;
    }
    p.fillRect(r, OVPalette::panel().color());
    const QRectF box = r.adjusted(kImageInset, kImageInset, -kImageInset, -kImageInset);
    // A frame 24 or less in either direction has no room left inside the insets.
    if (box.isEmpty())
        return;
    // A 400 by 200 image in a 160 by 160 frame has a box of 136 by 136, so it is drawn 136 by 68
    // with its top at 46.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    if (isLight(currentAppearance()))
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.drawImage(target, m_image);
}

} // namespace orvane
