#pragma once

#include "foundation/json/CompactWriter.h"
#include "foundation/json/FastReader.h"
#include "foundation/json/Json.h"
#include "foundation/queue/SerialQueue.h"
#include "graph/CoChannelEdge.h"
#include "graph/Relationship.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <numeric>
#include <optional>
#include <vector>

namespace orvane {

Q_DECLARE_LOGGING_CATEGORY(lcGraphCache)

// The last relationship rows and co-channel edges the service sent, kept on disk for the next launch.
// Each file is the bare JSON array of the records. Nothing is held in memory; writes, the background
// co-channel read and clearing run on one serial queue. No failure reaches the caller.
class GraphCache {
public:
    // Every person the graph model keeps fits one file with all their rows, on the channels real people are on and at
    // the size real rows have: 64 MiB, the largest reply the request pipeline takes too. A file that large is read off
    // the GUI thread at start.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;
    // A relationship row as large as real ones come: the stand-in engine's rows, with their summaries and topics, take
    // about 970 bytes; this leaves room for longer texts.
    static constexpr qint64 kRealRelationshipBytes = 1'200;
    // The channels a person of a real network is on, most of them: a phone's messages and a mailbox (iMessage and
    // Gmail).
    static constexpr qint64 kRealChannelsPerPerson = 2;
    static constexpr const char* kRelationshipsFileName = "graph_relationships.cache.json";
    static constexpr const char* kCoChannelsFileName = "graph_co_channels.cache.json";

    // In configDirectory(), computed on every call.
    static QString relationshipsFile();
    static QString coChannelsFile();
    // The same names in `folder`.
    static QString relationshipsFile(const QString& folder);
    static QString coChannelsFile(const QString& folder);

    // "com.orvane.graph-cache", made on first use and kept for the life of the process; it runs what it holds
    // before the application ends. The graph model also compares large replies and frees large row lists there.
    static SerialQueue& queue();

    // The file's records, or none when it cannot be read. A file that does not decode as a whole is
    // deleted. Read a slice of records at a time (json::readFastArray): a file of tens of megabytes needs no buffer
    // of its size.
    template <class T>
    static std::optional<QList<T>> load(const QString& file);
    // Queues write() on queue().
    template <class T>
    static void save(QList<T> records, const QString& file);
    // On queue(): the compact array. Above maxFileBytes, the records that fit, let go in keepingOrder() from its end;
    // when not even the first fits, no file (the one already there is removed).
    template <class T>
    static void write(const QList<T>& records, const QString& file);
    // Each record's place in what is kept first: a row's person's among the closest people.
    static std::vector<qsizetype> keepingOrder(const QList<Relationship>& rows)
    {
        return Relationship::closenessRanks(rows);
    }
    // Other records keep the list's own order.
    template <class T>
    static std::vector<qsizetype> keepingOrder(const QList<T>& records);
    // On queue(): replaces `file` through a fresh 0600 temp file beside it.
    static void writeAtomically(const QByteArray& bytes, const QString& file);

    using CoChannelsCompletion = std::function<void(std::optional<QList<CoChannelEdge>>)>;
    // Reads coChannelsFile() on queue(), then calls `completion` later on the GUI thread.
    static void loadCoChannels(CoChannelsCompletion completion);
    static void loadCoChannels(const QString& file, CoChannelsCompletion completion);

    // Deletes both files; run it on queue() (postSync) so earlier writes land first.
    static void clear();
    static void clear(const QString& folder);

private:
    static void dropUnreadable(const QString& file);
    // `bytes`: the compact array of records ending at `ends`, past the bound; writes those of the lowest `order` that
    // fit.
    static void writeFitting(const QByteArray& bytes, const std::vector<qsizetype>& ends,
                             const std::vector<qsizetype>& order, const QString& file);
    // The file's location is taken on the queue, when the read runs.
    static void loadCoChannelsFrom(std::function<QString()> file, CoChannelsCompletion completion);
};

template <class T>
std::optional<QList<T>> GraphCache::load(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto read = json::readFastArray<T>(f);
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    if (!read)
        dropUnreadable(file);
    return read;
}

template <class T>
void GraphCache::save(QList<T> records, const QString& file)
{
    queue().post([records = std::move(records), file] { write(records, file); });
}

template <class T>
void GraphCache::write(const QList<T>& records, const QString& file)
{
    // Streamed: the bytes of the QJsonDocument of the records (but for U+FEFF, written as an escape so it reads back),
    // without the tree; where each record ends is noted for a list past the bound.
    QByteArray bytes;
    std::vector<qsizetype> ends;
    ends.reserve(static_cast<size_t>(records.size()));
    json::CompactWriter out(bytes);
    out.beginArray();
    for (const T& record : records) {
        json::writeCompactValue(out, record);
        ends.push_back(bytes.size());
    }
    out.endArray();
    if (bytes.size() <= maxFileBytes)
        writeAtomically(bytes, file);
    else
        writeFitting(bytes, ends, keepingOrder(records), file);
}

template <class T>
std::vector<qsizetype> GraphCache::keepingOrder(const QList<T>& records)
{
    std::vector<qsizetype> order(static_cast<size_t>(records.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    return order;
}

} // namespace orvane
