#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace orvane {

// A checkout link as a QR code the phone's camera opens, on a white rounded card. Only "https" links that name a host
// are drawn; anything else draws nothing and takes no space. Rendered codes are kept in one process-wide cache by the
// exact link, so a link renders once however many views and sizes show it.
class PurchaseQRCodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kScale = 8;
    static constexpr int kPadding = 8;

    PurchaseQRCodeView(const QString& link, int side, QWidget* parent = nullptr);

    const QString& link() const { return m_link; }
    int side() const { return m_side; }
    void setLink(const QString& link);
    void setSide(int side);

    // What a draw shows: the cached code, else a new one, cached once made. Failures are tried again each time.
    std::optional<QImage> image() const;

    // Black modules of `scale` pixels on white, with a one-module white margin; level M, the link's UTF-8 bytes in
    // 8-bit mode. None when the link is not https (spelt exactly so), does not parse strictly or has no host.
    static std::optional<QImage> makeImage(const QString& link, qreal scale);
    // The cache: thread-safe, unbounded, keyed by the exact link.
    static std::optional<QImage> cachedImage(const QString& link);
    // How many times makeImage has run in this process; the cache exists to keep this low.
    static int imagesMade();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitToImage();

    QString m_link;
    int m_side;
};

} // namespace orvane
