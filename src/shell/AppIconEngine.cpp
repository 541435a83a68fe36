/*
 * Serves an icon at whatever size is asked from a map of size to file, scaling when no file fits
 * exactly. Painting turns the target rectangle into device pixels and goes through pixmap(), which
 * picks a file with sourceSize() and keeps what it read in m_read for later requests. Questions
 * about sizes are answered without reading a file.
 */
#include "shell/AppIconEngine.h"

#include <QPainter>

#include <algorithm>

namespace orvane {

AppIconEngine::AppIconEngine(QMap<int, QString> files)
    : m_files(std::move(files))
{
}

QIconEngine* AppIconEngine::clone() const
{
    return new AppIconEngine(*this);
}

QString AppIconEngine::key() const
{
    return QStringLiteral("orvane.appIcon");
}

bool AppIconEngine::isNull()
{
    return m_files.isEmpty();
}

QList<QSize> AppIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (const int size : m_files.keys())
        sizes.append(QSize(size, size));
    return sizes;
}

// Needs a non-empty map, which pixmap() checks first, because lastKey() has nothing to return
// otherwise. With files of 16, 32 and 64, an extent of 40 gives 64, and so does 100.
int AppIconEngine::sourceSize(int extent) const
{
    const auto larger = m_files.lowerBound(extent);
    return larger != m_files.cend() ? larger.key() : m_files.lastKey();
}

QSize AppIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    if (m_files.isEmpty() || size.isEmpty())
        return {};
    const int extent = std::min(size.width(), size.height());
    return QSize(extent, extent);
}

QPixmap AppIconEngine::pixmap(const QSize& size, QIcon::Mode, QIcon::State)
{
    if (m_files.isEmpty() || size.isEmpty())
        return {};
    const int extent = std::min(size.width(), size.height());
    const int source = sourceSize(extent);
    auto read = m_read.find(source);
    if (read == m_read.end())
        read = m_read.insert(source, QPixmap(m_files.value(source)));
    // A file that could not be read stays in m_read as a null pixmap, so it is not tried again.
    if (read->isNull() || read->width() == extent)
        return *read;
    return read->scaled(extent, extent, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void AppIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
    painter->drawPixmap(rect, drawn);
}

} // namespace orvane
