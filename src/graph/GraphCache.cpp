#include "graph/GraphCache.h"

#include "config/Configuration.h"
#include "foundation/files/AtomicFile.h"
#include "foundation/queue/ApplicationEnd.h"
#include "foundation/queue/HandOff.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <future>
#include <memory>

namespace orvane {

Q_LOGGING_CATEGORY(lcGraphCache, "com.orvane.GraphCache")

QString GraphCache::relationshipsFile()
{
    return relationshipsFile(configDirectory());
}

QString GraphCache::coChannelsFile()
{
    return coChannelsFile(configDirectory());
}

QString GraphCache::relationshipsFile(const QString& folder)
{
    return QDir(folder).filePath(QLatin1String(kRelationshipsFileName));
}

QString GraphCache::coChannelsFile(const QString& folder)
{
    return QDir(folder).filePath(QLatin1String(kCoChannelsFileName));
}

SerialQueue& GraphCache::queue()
{
    // Never destroyed: a write still queued at exit must not race a static destructor.
    static SerialQueue* const instance = [] {
        auto* queue = new SerialQueue(QStringLiteral("com.orvane.graph-cache"));
        // Its tasks hand results to the GUI thread: they end while the application object is whole, or the application
        // is not taken down under them (a huge reply's comparison is not awaited at quit).
        waitBeforeApplicationEnds([queue](std::chrono::steady_clock::time_point deadline) {
            auto reached = std::make_shared<std::promise<void>>();
            std::future<void> done = reached->get_future();
            queue->post([reached] { reached->set_value(); });
            return done.wait_until(deadline) == std::future_status::ready;
        });
        return queue;
    }();
    return *instance;
}

void GraphCache::dropUnreadable(const QString& file)
{
    qCInfo(lcGraphCache, "dropping unreadable cache %s", qUtf8Printable(QFileInfo(file).fileName()));
    QFile::remove(file);
}

void GraphCache::writeFitting(const QByteArray& bytes, const std::vector<qsizetype>& ends,
                              const std::vector<qsizetype>& order, const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    // Each record takes its bytes and one for the comma or bracket before it; the closing bracket takes one more.
    const auto records = static_cast<qsizetype>(ends.size());
    const auto recordBytes = [&](qsizetype i) { return ends[size_t(i)] - (i == 0 ? 1 : ends[size_t(i) - 1] + 1); };
    std::vector<qint64> bytesOfPlace;
    for (qsizetype i = 0; i < records; ++i) {
        const auto place = static_cast<size_t>(order[size_t(i)]);
        if (place >= bytesOfPlace.size())
            bytesOfPlace.resize(place + 1, 0);
        bytesOfPlace[place] += recordBytes(i) + 1;
    }
    qint64 total = 1;
    qsizetype placesKept = 0;
    for (const qint64 placeBytes : bytesOfPlace) {
        if (total + placeBytes > maxFileBytes)
            break;
        total += placeBytes;
        ++placesKept;
    }
    if (placesKept == 0) {
        // An older file would show an older network as the current one at a start without the servers.
        qCInfo(lcGraphCache, "not caching %s: %lld bytes over the cache bound; the older file is removed",
               qUtf8Printable(name), static_cast<long long>(bytes.size()));
        QFile::remove(file);
        return;
    }
    QByteArray kept;
    kept.reserve(total);
    kept.append('[');
    qsizetype recordsKept = 0;
    for (qsizetype i = 0; i < records; ++i) {
        if (order[size_t(i)] >= placesKept)
            continue;
        if (recordsKept++ > 0)
            kept.append(',');
        kept.append(bytes.constData() + ends[size_t(i)] - recordBytes(i), recordBytes(i));
    }
    kept.append(']');
    qCInfo(lcGraphCache, "caching %lld of %lld records in %s: %lld bytes over the cache bound",
           static_cast<long long>(recordsKept), static_cast<long long>(records), qUtf8Printable(name),
           static_cast<long long>(bytes.size()));
    writeAtomically(kept, file);
}

void GraphCache::writeAtomically(const QByteArray& bytes, const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    AtomicWriteOptions options;
    options.tempName = u'.' + name + u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                       + QStringLiteral(".tmp");
    options.mode = 0600;
    const auto written = writeFileAtomically(file, bytes, options);
    if (written)
        return;
    // Failing before the rename means the temp file never held the bytes; from the rename on, the
    // replacement itself failed (the temp file is already gone either way).
    static const QStringList tempSteps = {QStringLiteral("open"), QStringLiteral("fchmod"), QStringLiteral("write"),
                                          QStringLiteral("fsync"), QStringLiteral("close")};
    if (tempSteps.contains(written.error().step))
        qCInfo(lcGraphCache, "cache temp write failed for %s", qUtf8Printable(name));
    else
        qCInfo(lcGraphCache, "cache write failed: %s", qUtf8Printable(written.error().description()));
}

void GraphCache::loadCoChannels(CoChannelsCompletion completion)
{
    loadCoChannelsFrom([] { return coChannelsFile(); }, std::move(completion));
}

void GraphCache::loadCoChannels(const QString& file, CoChannelsCompletion completion)
{
    loadCoChannelsFrom([file] { return file; }, std::move(completion));
}

void GraphCache::loadCoChannelsFrom(std::function<QString()> file, CoChannelsCompletion completion)
{
    queue().post([file = std::move(file), completion = std::move(completion)]() mutable {
        auto edges = load<CoChannelEdge>(file());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            handedOff([completion = std::move(completion), edges = std::move(edges)] { completion(edges); }),
            Qt::QueuedConnection);
    });
}

void GraphCache::clear()
{
    clear(configDirectory());
}

void GraphCache::clear(const QString& folder)
{
    QFile::remove(relationshipsFile(folder));
    QFile::remove(coChannelsFile(folder));
}

} // namespace orvane
