#pragma once

#include "foundation/time/Clock.h"
#include "sources/SourceDescriptor.h"
#include "uikit/OVPalette.h"

#include <QDateTime>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace orvane {

class AppIconProvider;

// The system colour a source tint stands for.
const OVColor& sourceTintColor(SourceTint tint);

// Icons of installed applications by bundle identifier. A found icon stays for the life of the process; a miss is not
// asked about again for a minute, so an application installed later shows up at the first drawing after that. GUI
// thread only.
class SourceIconCache {
public:
    static constexpr std::chrono::seconds kMissRetry{60};

    SourceIconCache(std::shared_ptr<AppIconProvider> provider, std::shared_ptr<Clock> clock);

    // The process's cache over the live provider and clock.
    static SourceIconCache& shared();

    std::optional<QPixmap> appIcon(const std::optional<QString>& bundleID);

    const QHash<QString, QPixmap>& iconCache() const { return m_iconCache; }
    const QHash<QString, QDateTime>& missingSince() const { return m_missingSince; }

private:
    std::shared_ptr<AppIconProvider> m_provider;
    std::shared_ptr<Clock> m_clock;
    QHash<QString, QPixmap> m_iconCache;
    QHash<QString, QDateTime> m_missingSince;
};

// A source's icon: its own application's icon when that is installed, else the symbol in the tint; 18 × 18 centred in a
// 24-wide frame, faded when dimmed.
class SourceIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kImageSize = 18;
    static constexpr int kFrameWidth = 24;
    static constexpr qreal kDimmedOpacity = 0.55;

    SourceIcon(const QString& icon, const std::optional<QString>& appBundleID, const OVColor& tint, bool dimmed,
               QWidget* parent = nullptr);

    static std::optional<QPixmap> appIcon(const std::optional<QString>& bundleID)
    {
        return SourceIconCache::shared().appIcon(bundleID);
    }

    const QString& icon() const { return m_icon; }
    bool dimmed() const { return m_dimmed; }
    void setDimmed(bool dimmed);
    void setIcon(const QString& icon, const std::optional<QString>& appBundleID, const OVColor& tint);
    // The opacity the image is drawn at.
    qreal opacity() const { return m_dimmed ? kDimmedOpacity : 1.0; }

    QSize sizeHint() const override { return {kFrameWidth, kImageSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    std::optional<QString> m_appBundleID;
    OVColor m_tint;
    bool m_dimmed = false;
};

} // namespace orvane
