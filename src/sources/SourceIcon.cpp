/*
 * Draws a source's icon and keeps the application icons it needs. On each repaint the widget asks
 * the shared cache for the application's icon and falls back to the tinted symbol when it gets
 * none or a null image. The cache remembers both found icons and misses, so repeated painting does
 * not query the provider each time. Because the lookup happens while painting, a newly installed
 * application is noticed only when something repaints the widget.
 */
#include "sources/SourceIcon.h"

#include "platform/gui/AppIconProvider.h"
#include "uikit/SymbolImage.h"
#include "uikit/SystemColors.h"

#include <QPainter>

namespace orvane {

const OVColor& sourceTintColor(SourceTint tint)
{
    switch (tint) {
    case SourceTint::green:
        return SystemColors::green();
    case SourceTint::red:
        return SystemColors::red();
    case SourceTint::blue:
        // Blue leaves the switch for the shared return, which also serves a value outside the
        // enum.
        break;
    }
    return SystemColors::blue();
}

SourceIconCache::SourceIconCache(std::shared_ptr<AppIconProvider> provider, std::shared_ptr<Clock> clock)
    : m_provider(std::move(provider))
    , m_clock(std::move(clock))
{
}

SourceIconCache& SourceIconCache::shared()
{
    static SourceIconCache cache(AppIconProvider::live(), Clock::live());
    return cache;
}

std::optional<QPixmap> SourceIconCache::appIcon(const std::optional<QString>& bundleID)
{
    if (!bundleID)
        return std::nullopt;
    if (const auto hit = m_iconCache.constFind(*bundleID); hit != m_iconCache.cend())
        return *hit;
    const QDateTime now = m_clock->now();
    // A miss noted at 12:00:00 still answers none at 12:00:59 and lets the provider be asked again
    // at 12:01:00.
    if (const auto miss = m_missingSince.constFind(*bundleID);
        miss != m_missingSince.cend() && miss->msecsTo(now) < std::chrono::milliseconds(kMissRetry).count())
        return std::nullopt;
    const std::optional<QString> location = m_provider->applicationLocation(*bundleID);
    if (!location) {
        // Replaces the older time, so the wait starts over after each failed lookup.
        m_missingSince.insert(*bundleID, now);
        return std::nullopt;
    }
    const QPixmap icon = m_provider->icon(*location);
    // Even a null pixmap is stored as found; paintEvent() checks for that and draws the symbol.
    m_iconCache.insert(*bundleID, icon);
    m_missingSince.remove(*bundleID);
    return icon;
}

SourceIcon::SourceIcon(const QString& icon, const std::optional<QString>& appBundleID, const OVColor& tint, bool dimmed,
                       QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_appBundleID(appBundleID)
    , m_tint(tint)
    , m_dimmed(dimmed)
{
    // The size does not depend on the image, so setDimmed() and setIcon() need a repaint but no
    // new layout.
    setFixedSize(kFrameWidth, kImageSize);
}

void SourceIcon::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    update();
}

void SourceIcon::setIcon(const QString& icon, const std::optional<QString>& appBundleID, const OVColor& tint)
{
    m_icon = icon;
    m_appBundleID = appBundleID;
    m_tint = tint;
    update();
}

void SourceIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(opacity());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centres the square across the frame: (24 - 18) / 2 leaves 3 on each side.
    const QRectF target((kFrameWidth - kImageSize) / 2.0, 0, kImageSize, kImageSize);
    const qreal ratio = devicePixelRatioF();
    QPixmap image;
    if (const std::optional<QPixmap> app = appIcon(m_appBundleID); app && !app->isNull())
        image = *app;
    else
        image = symbolPixmap(m_icon, m_tint.color(), kImageSize, ratio);
    if (image.isNull())
        return;
    // Fitted: the longer side fills the frame.
    const QSizeF size = image.deviceIndependentSize().scaled(target.size(), Qt::KeepAspectRatio);
    // An image of 36 × 18 scales to 18 × 9; around the target's centre (12, 9) it is drawn from
    // (3, 4.5).
    const QRectF fitted(target.center() - QPointF(size.width() / 2, size.height() / 2), size);
    // The source rectangle is in the pixmap's own pixels while the target is in logical units, so
    // a high-density image keeps its detail.
    p.drawPixmap(fitted, image, QRectF(image.rect()));
}

} // namespace orvane
