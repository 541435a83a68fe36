#include "graph/GraphCache.h"
#include "foundation/json/CompactWriter.h"
#include "foundation/json/FastReader.h"
#include "foundation/queue/ApplicationEnd.h"
#include "graph/GraphViewModel.h"
#include "graph/Relationship.h"

#include "CapturingLog.h"
#include "FileMode.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <semaphore>

namespace orvane {
namespace {

Relationship row(const QString& peer, const QString& channel = QStringLiteral("sms"))
{
    Relationship r;
    r.peer_id = peer;
    r.channel = channel;
    return r;
}

QByteArray encoded(const QList<Relationship>& rows)
{
    QJsonArray array;
    for (const Relationship& r : rows)
        array.append(r.encode());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// One row whose id is padded so that the file comes to exactly `bytes`.
QList<Relationship> rowsOfEncodedSize(qint64 bytes)
{
    const qint64 base = encoded({row(QString())}).size();
    return {row(QString(bytes - base, u'x'))};
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Waits for everything queued so far on the cache queue.
void flush()
{
    GraphCache::queue().postSync([] {});
}

class GraphCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        relationships = GraphCache::relationshipsFile(folder);
        coChannels = GraphCache::coChannelsFile(folder);
    }

    QStringList entries() const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    QString folder;
    QString relationships;
    QString coChannels;
    CapturingLog log{{QStringLiteral("com.orvane.GraphCache")}};
};

TEST_F(GraphCacheTest, NamesItsFilesAndQueue)
{
    EXPECT_EQ(relationships, folder + "/graph_relationships.cache.json");
    EXPECT_EQ(coChannels, folder + "/graph_co_channels.cache.json");
    EXPECT_EQ(GraphCache::queue().label(), QStringLiteral("com.orvane.graph-cache"));
    EXPECT_EQ(GraphCache::maxFileBytes, 67'108'864);
}

TEST_F(GraphCacheTest, ReadsAnArrayAndDropsAFileThatDoesNotDecode)
{
    const QByteArray good = encoded({row("p1"), row("p2", "gmail")});
    const QByteArray oneBad = "[" + QJsonDocument(row("p1").encode()).toJson(QJsonDocument::Compact)
                              + R"(,{"peer_id":5,"channel":"sms"}])";
    const struct {
        const char* name;
        std::optional<QByteArray> file; // none: no file
        std::optional<QList<Relationship>> read;
        bool dropped;
    } cases[] = {
        {"no file", std::nullopt, std::nullopt, false},
        {"empty array", QByteArray("[]"), QList<Relationship>{}, false},
        {"rows", good, QList<Relationship>{row("p1"), row("p2", "gmail")}, false},
        {"object", QByteArray(R"({"relationships":[]})"), std::nullopt, true},
        {"truncated array", good.left(good.size() - 3), std::nullopt, true},
        {"one bad element", oneBad, std::nullopt, true},
        {"a second document", good + "[]", std::nullopt, true},
        {"invalid UTF-8", QByteArray(good).replace("p2", "p\xff"), std::nullopt, true},
    };
    for (const auto& c : cases) {
        log.clear();
        QFile::remove(relationships);
        if (c.file)
            put(relationships, *c.file);
        EXPECT_EQ(GraphCache::load<Relationship>(relationships), c.read) << c.name;
        EXPECT_EQ(QFile::exists(relationships), c.file && !c.dropped) << c.name;
        EXPECT_EQ(log.messages(),
                  c.dropped ? QStringList{"dropping unreadable cache graph_relationships.cache.json"} : QStringList{})
            << c.name;
    }
}

TEST_F(GraphCacheTest, WritesCompactArraysUpToTheBound)
{
    GraphCache::save(QList<Relationship>{row("p1")}, relationships);
    flush();
    EXPECT_EQ(contents(relationships), encoded({row("p1")}));
    EXPECT_EQ(modeOf(relationships), 0600);

    const QList<Relationship> atBound = rowsOfEncodedSize(GraphCache::maxFileBytes);
    GraphCache::save(atBound, relationships);
    flush();
    EXPECT_EQ(QFileInfo(relationships).size(), GraphCache::maxFileBytes);
    EXPECT_EQ(GraphCache::load<Relationship>(relationships), atBound);
    EXPECT_EQ(log.messages(), QStringList{});
}

// Rows whose expertise and evidence are lists of records read back a slice at a time, not as a whole file, and give
// the rows the object reader gives.
TEST_F(GraphCacheTest, RowsWithListsOfRecordsReadBackASliceAtATime)
{
    QList<Relationship> rows;
    for (int i = 0; i < 8'000; ++i) {
        Relationship r = row(QStringLiteral("peer-%1").arg(i));
        r.summary_essence = QStringLiteral("Talks about climbing, books and travel at some length.");
        QList<ExpertiseItem> expertise;
        for (int e = 0; e < 2; ++e) {
            ExpertiseItem item;
            item.id = QStringLiteral("e-%1").arg(e);
            item.domain = QStringLiteral("climbing");
            item.evidence = QList<ExpertiseEvidence>{{QStringLiteral("led a route"), QStringLiteral("chat")},
                                                     {QStringLiteral("owns a rope},{\"x\""), std::nullopt}};
            expertise.append(item);
        }
        r.expertise = expertise;
        rows.append(r);
    }
    GraphCache::save(rows, relationships);
    flush();
    ASSERT_GT(QFileInfo(relationships).size(), 4 * 1024 * 1024);
    const auto objectRead = json::decodeBytes<QList<Relationship>>(contents(relationships));
    ASSERT_TRUE(objectRead.has_value());
    EXPECT_TRUE(*objectRead == rows);

    QFile file(relationships);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<Relationship> sliced;
    auto element = [&sliced](json::FastValue& e) {
        return json::FastDecoder<Relationship>::read(e, sliced.emplace_back());
    };
    auto expect = [](std::size_t) { return true; };
    EXPECT_EQ(json::detail::readFastArraySlices(file, element, expect), json::detail::SlicedRead::read);
    EXPECT_TRUE(sliced == rows);
    EXPECT_TRUE(GraphCache::load<Relationship>(relationships) == rows);
}

class BigNetworkCached : public GraphCacheTest {};

// Past the bound the closest people that fit are written, each with all its rows, in the order given; where the first
// fits nowhere, no file is left.
TEST_F(BigNetworkCached, PastTheBoundTheClosestPeopleThatFitAreWritten)
{
    // 16 people of two rows each, about 5 MiB a row, given farthest first: the closest 6 fit.
    const QString words(5'200'000, u'w');
    QList<Relationship> rows;
    for (int i = 15; i >= 0; --i) {
        for (const char* channel : {"sms", "gmail"}) {
            Relationship r = row(QStringLiteral("p%1").arg(i), QString::fromLatin1(channel));
            r.lifetime_score = 100 - i;
            r.context = words;
            rows.append(r);
        }
    }
    const qint64 full = json::compactBytesOf(rows).size();
    GraphCache::write(rows, relationships);
    const auto written = GraphCache::load<Relationship>(relationships);
    ASSERT_TRUE(written.has_value());
    QList<Relationship> closest;
    for (const Relationship& r : rows) {
        if (r.lifetime_score >= 100 - 5)
            closest.append(r);
    }
    EXPECT_EQ(*written, closest);
    EXPECT_LE(QFileInfo(relationships).size(), GraphCache::maxFileBytes);
    EXPECT_EQ(log.messages(),
              QStringList{QStringLiteral("caching 12 of 32 records in graph_relationships.cache.json: %1 bytes over "
                                         "the cache bound")
                              .arg(full)});

    // Edges past the bound keep the first that fit.
    const QList<CoChannelEdge> edges(800'000, CoChannelEdge{QString(40, u'a'), QString(40, u'b'), 1});
    GraphCache::write(edges, coChannels);
    const auto edgesWritten = GraphCache::load<CoChannelEdge>(coChannels);
    ASSERT_TRUE(edgesWritten.has_value());
    EXPECT_GT(edgesWritten->size(), 500'000);
    EXPECT_LT(edgesWritten->size(), edges.size());

    // One record past the bound by itself: nothing fits, and the older file goes too, so a start without the servers
    // shows no older network as the current one.
    log.clear();
    GraphCache::write(rowsOfEncodedSize(GraphCache::maxFileBytes + 1), relationships);
    EXPECT_EQ(GraphCache::load<Relationship>(relationships), std::nullopt);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("not caching graph_relationships.cache.json: %1 bytes over "
                                                         "the cache bound; the older file is removed")
                                              .arg(GraphCache::maxFileBytes + 1)});
    EXPECT_EQ(entries(), QStringList{"graph_co_channels.cache.json"});
}

// Every person the model keeps fits a file with all their rows, on the channels real people are on and of real size,
// so a start without the servers shows them all.
TEST_F(BigNetworkCached, PeopleKeptFitAFileWithAllTheirRowsOfRealSize)
{
    Relationship real = row(QStringLiteral("p-000000"), QStringLiteral("imessage"));
    real.display_name = QStringLiteral("Person 000000");
    real.summary_essence = QString(500, u's');
    real.topics_essence = QStringList(4, QStringLiteral("climbing"));
    const auto rowBytes = [](const Relationship& r) { return json::compactBytesOf(QList<Relationship>{r}).size() - 2; };
    real.summary_recent = QString();
    real.summary_recent = QString(GraphCache::kRealRelationshipBytes - rowBytes(real), u'r');
    ASSERT_EQ(rowBytes(real), GraphCache::kRealRelationshipBytes);

    const qsizetype rows = GraphViewModel::kMaxPeopleKept * GraphCache::kRealChannelsPerPerson;
    QList<Relationship> kept(rows, real);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        kept[i].peer_id = QStringLiteral("p-%1").arg(i / GraphCache::kRealChannelsPerPerson, 6, 10, QLatin1Char('0'));
        kept[i].channel = i % GraphCache::kRealChannelsPerPerson ? QStringLiteral("gmail") : QStringLiteral("sms");
    }
    GraphCache::write(kept, relationships);
    EXPECT_EQ(log.messages(), QStringList{});
    const auto read = GraphCache::load<Relationship>(relationships);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), rows);
    EXPECT_EQ(GraphViewModel::kept(*read).people, GraphViewModel::kMaxPeopleKept);
}

TEST_F(GraphCacheTest, FailedWritesAreLoggedAndLeaveNoTempFile)
{
    // A plain file where the folder should be: the temp file cannot be made.
    const QString notAFolder = folder + "/plain";
    put(notAFolder, "x");
    GraphCache::save(QList<Relationship>{row("p1")}, GraphCache::relationshipsFile(notAFolder));
    flush();
    EXPECT_EQ(log.messages(), QStringList{"cache temp write failed for graph_relationships.cache.json"});

    // A folder where the cache file goes: the temp file is written but cannot replace it.
    log.clear();
    ASSERT_TRUE(QDir().mkdir(relationships));
    GraphCache::save(QList<Relationship>{row("p1")}, relationships);
    flush();
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith("cache write failed: ")) << log.messages().first().toStdString();
    EXPECT_EQ(entries(), (QStringList{"graph_relationships.cache.json", "plain"}));
    EXPECT_TRUE(QFileInfo(relationships).isDir());
}

// Sign-out's clear runs after every save queued before it, so nothing of the old graph survives it.
TEST_F(GraphCacheTest, ClearThroughTheQueueRunsAfterEarlierSaves)
{
    std::binary_semaphore gate(0);
    GraphCache::queue().post([&] { gate.acquire(); });
    GraphCache::save(QList<Relationship>{row("p1")}, relationships);
    GraphCache::save(QList<CoChannelEdge>{{"a", "b", 2}}, coChannels);
    EXPECT_EQ(entries(), QStringList{}); // still held up behind the gate
    gate.release();
    GraphCache::queue().postSync([this] { GraphCache::clear(folder); });
    EXPECT_EQ(entries(), QStringList{});
    flush();
    EXPECT_EQ(entries(), QStringList{});

    // Clearing nothing is quiet.
    GraphCache::queue().postSync([this] { GraphCache::clear(folder); });
    EXPECT_EQ(log.messages(), QStringList{});
}

TEST_F(GraphCacheTest, TheLastOfTwoQuickSavesWins)
{
    const QList<CoChannelEdge> first{{"a", "b", 2}, {"b", "c", 1}};
    const QList<CoChannelEdge> second{{"x", "y", 7}};
    GraphCache::save(first, coChannels);
    GraphCache::save(second, coChannels);
    flush();
    EXPECT_EQ(GraphCache::load<CoChannelEdge>(coChannels), second);
    EXPECT_EQ(entries(), QStringList{"graph_co_channels.cache.json"});
}

// A quit waits for the graph cache's queue only until the end's deadline: a long comparison of a huge reply still
// running then does not hold the quit, and the end says so, so the application object is not taken down under it.
TEST(RequestDeadlineQuit, TheGraphCacheQueueIsAwaitedOnlyUntilTheDeadline)
{
    std::binary_semaphore release(0);
    GraphCache::queue().post([&] { release.acquire(); });
    EXPECT_FALSE(applicationEndingBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
    release.release();
    GraphCache::queue().postSync([] {});
}

} // namespace
} // namespace orvane
