#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace orvane {

class BuyerPhotoLoader;

// A product photo that fills the frame it is given, clipped to a rounded rectangle of radius 4. Only a
// secure address (buyerHTTPSURL) is loaded. The image is fitted inside with an inset of 12 on the card
// ground, multiplied onto it in light appearances (its white becomes the ground) and drawn as is in dark
// ones. Without an image (no usable address, still loading, failed) the stripe placeholder shows with the
// caption over it.
class BuyerProductPhoto : public QWidget {
    Q_OBJECT
public:
    // `loader` is the shared one unless given; it must outlive the photo.
    BuyerProductPhoto(const std::optional<QString>& url, const QString& caption, QWidget* parent = nullptr,
                      BuyerPhotoLoader* loader = nullptr);

    // A new address drops the image on show and any reply still due for the old one.
    void setUrl(const std::optional<QString>& url);
    // The secure address being shown or loaded; none for the placeholder alone.
    const std::optional<QUrl>& imageUrl() const { return m_imageUrl; }
    bool showsImage() const { return !m_image.isNull(); }
    const QString& caption() const { return m_caption; }

    QSize sizeHint() const override { return {160, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BuyerPhotoLoader& m_loader;
    QString m_caption;
    std::optional<QUrl> m_imageUrl;
    QImage m_image;
    quint64 m_generation = 0;
};

} // namespace orvane
