/*
 * Delivers decoded photos by URL, from a cache or through one fetch shared by all who wait for the
 * same URL. load() answers from the cache or queues a waiter, and finished() empties that queue,
 * decodes, caches and calls the waiters whose receivers still exist. The fetch callback captures
 * the loader, which must therefore outlive its requests.
 */
#include "buyer/BuyerPhotoLoader.h"

#include "session/HttpExchange.h"

#include <QBuffer>
#include <QImageReader>

namespace orvane {

namespace {
constexpr std::chrono::seconds kIdleTimeout{30};
// Each side of a decoded photo; a small file can claim a huge picture.
constexpr int kMaxSide = 8192;
} // namespace

BuyerPhotoLoader::BuyerPhotoLoader(Fetch fetch)
    : m_fetch(std::move(fetch))
    , m_cache(kCachePixels)
{
}

BuyerPhotoLoader& BuyerPhotoLoader::shared()
{
    static BuyerPhotoLoader loader(liveFetch());
    return loader;
}

BuyerPhotoLoader::Fetch BuyerPhotoLoader::liveFetch()
{
    return [](const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
        ExchangeRequest request{QNetworkRequest(url), "GET", std::nullopt, kIdleTimeout, kMaxImageBytes};
        startExchange(std::move(request), [done = std::move(done)](HttpExchange exchange) {
            // A redirect to another host, or a body over the limit, comes back as a transport error: the
            // placeholder stays.
            if (!exchange.isHttpResponse || exchange.status < 200 || exchange.status > 299)
                done(std::nullopt);
            else
                done(std::move(exchange.body));
        });
    };
}

std::optional<QImage> BuyerPhotoLoader::cached(const QUrl& url) const
{
    // The cache owns the image and may evict it on a later insert, so a copy is returned; QImage
    // shares its pixels, which keeps that cheap.
    if (const QImage* image = m_cache.object(url))
        return *image;
    return std::nullopt;
}

void BuyerPhotoLoader::load(const QUrl& url, QObject* receiver, std::function<void(const QImage&)> done)
{
    if (const auto image = cached(url)) {
        // On a hit `done` runs before load() returns, so callers must be ready for it by then.
        done(*image);
        return;
    }
    auto& waiters = m_waiting[url];
    waiters.append({receiver, std::move(done)});
    if (waiters.size() > 1)
        return; // already on its way
    // Comes last because a fetch that answers at once runs finished(), which removes the list
    // `waiters` refers to.
    m_fetch(url, [this, url](std::optional<QByteArray> bytes) { finished(url, bytes); });
}

std::optional<QImage> BuyerPhotoLoader::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxImageBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const auto tooLarge = [](QSize size) { return size.width() > kMaxSide || size.height() > kMaxSide; };
    // Checks the size the header declares before any pixels are decoded. A format that cannot tell
    // gives an invalid size, which passes, hence the second check after reading.
    if (tooLarge(reader.size()))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull() || tooLarge(image.size()))
        return std::nullopt;
    image.setDevicePixelRatio(1);
    return image;
}

void BuyerPhotoLoader::finished(const QUrl& url, const std::optional<QByteArray>& bytes)
{
    // Taken out before the result is looked at, so after a failure the next load() of this URL
    // fetches again.
    const QList<Waiter> waiters = m_waiting.take(url);
    const auto image = bytes ? decode(*bytes) : std::nullopt;
    if (!image)
        return;
    const qsizetype pixels = qsizetype(image->width()) * image->height();
    // The cost is the pixel count: 2000 × 1500 costs 3,000,000, so five such photos fit in the
    // cache. One that costs more than the whole cache is dropped at once, yet the waiters still
    // get it from `image`.
    m_cache.insert(url, new QImage(*image), std::max<qsizetype>(1, pixels));
    for (const Waiter& waiter : waiters) {
        if (waiter.receiver)
            waiter.done(*image);
    }
}

} // namespace orvane
