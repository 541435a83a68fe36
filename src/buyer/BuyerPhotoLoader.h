#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvane {

// Loads product photos for every buyer view: one request per address at a time, decoded images kept in
// memory by address. GUI thread only. A failed, oversized or undecodable image is simply not delivered.
class BuyerPhotoLoader {
public:
    // Largest photo body taken, and the most decoded pixels kept in the cache.
    static constexpr qsizetype kMaxImageBytes = 8 * 1024 * 1024;
    static constexpr qsizetype kCachePixels = 16 * 1024 * 1024;

    // Fetches the bytes at a URL and calls back once on the GUI thread: the body, or none on failure.
    using Fetch = std::function<void(const QUrl& url, std::function<void(std::optional<QByteArray>)> done)>;

    explicit BuyerPhotoLoader(Fetch fetch);

    // The app's loader, over the live fetch.
    static BuyerPhotoLoader& shared();
    // A GET on the shared network session, with its idle time-out; a redirect to another host fails.
    static Fetch liveFetch();

    std::optional<QImage> cached(const QUrl& url) const;
    // Calls `done` with the image once it is loaded, unless `receiver` is gone by then; a cached image is
    // delivered at once.
    void load(const QUrl& url, QObject* receiver, std::function<void(const QImage&)> done);

    // A photo body as an image at scale 1; none when too large or not an image.
    static std::optional<QImage> decode(const QByteArray& bytes);

private:
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void(const QImage&)> done;
    };
    void finished(const QUrl& url, const std::optional<QByteArray>& bytes);

    Fetch m_fetch;
    QHash<QUrl, QList<Waiter>> m_waiting;
    mutable QCache<QUrl, QImage> m_cache;
};

} // namespace orvane
