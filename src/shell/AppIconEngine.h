#pragma once

#include <QHash>
#include <QIconEngine>
#include <QMap>
#include <QPixmap>
#include <QString>

namespace orvane {

// The app icon from one file per size, each file read the first time a size it serves is drawn: a start
// reads none of them (decoding all of them, the 512-pixel one among them, was a sixth of a start's page
// faults). A size without its own file is the next larger file scaled down, else the largest scaled up.
class AppIconEngine final : public QIconEngine {
public:
    // Square size in pixels → file.
    explicit AppIconEngine(QMap<int, QString> files);

    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;

private:
    // The file's size that serves a request of `extent` pixels.
    int sourceSize(int extent) const;

    QMap<int, QString> m_files;
    QHash<int, QPixmap> m_read;
};

} // namespace orvane
