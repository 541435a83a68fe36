// Every person the graph keeps is cached with all their rows and shown by a start without the servers: a network past
// what is kept, people on two and on three channels each, and past the cache's bound the closest that fit, each with
// all their rows, said in the log; a save that fails, at the bound too, leaves the older cache.

#include "foundation/json/FastReader.h"

#include "CapturingLog.h"
#include "PeopleKeptFixture.h"

#include <QFileInfo>

namespace orvane {
namespace {

using namespace orvane::testing;

const QString kCacheFile = QString::fromLatin1(GraphCache::kRelationshipsFileName);

class BigNetworkCached : public PeopleKept {};

TEST_F(BigNetworkCached, ThirtyThousandPeopleOfRealSizeAreCachedAndShownByAStartWithTheServerSilent)
{
    constexpr int kPeople = 30'000;
    body = relationshipsBody(inert.clock->now(), kPeople, 0, kRealRowMembers);
    ASSERT_GT(body.size() / kPeople, 940);
    ASSERT_LT(body.size() / kPeople, 1'000);
    ASSERT_TRUE(showWith(GraphViewModel::kMaxPeopleKept));

    // Every person kept is on disk, the closest of the graph: p0 to p26999. The save was queued before they showed.
    GraphCache::queue().postSync([] {});
    EXPECT_LE(QFileInfo(GraphCache::relationshipsFile(cache.path())).size(), GraphCache::maxFileBytes);
    QSet<QString> ids;
    for (const Relationship& r : cachedRows(cache.path()))
        ids.insert(r.peer_id);
    EXPECT_EQ(ids.size(), GraphViewModel::kMaxPeopleKept);
    EXPECT_TRUE(ids.contains(QStringLiteral("p0")));
    EXPECT_TRUE(ids.contains(QStringLiteral("p%1").arg(GraphViewModel::kMaxPeopleKept - 1)));
    EXPECT_FALSE(ids.contains(QStringLiteral("p%1").arg(GraphViewModel::kMaxPeopleKept)));

    // A start with the server silent shows them and finds the farthest.
    ASSERT_TRUE(startOffline(GraphViewModel::kMaxPeopleKept));
    EXPECT_EQ(caption(), QLocale::system().toString(qlonglong(GraphViewModel::kMaxPeopleKept))
                             + QStringLiteral(" people, weighted by closeness"));
    CommandPaletteView* palette = search(QStringLiteral("Person %1").arg(GraphViewModel::kMaxPeopleKept));
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->model().people().size(), 1);
    EXPECT_EQ(palette->model().people().first().peer_id, QStringLiteral("p%1").arg(GraphViewModel::kMaxPeopleKept - 1));
    inert.state.setPaletteOpen(false);
    settle();
    server.closeAllConnections();
}

// The rows of `people` people of real size, each on `channels` channels, as the graph reads them from a reply.
QList<Relationship> rowsOfRealSize(const QDateTime& now, int people, int channels)
{
    auto read = json::readFastBytes<RelationshipsResponse>(
        relationshipsBody(now, people, 0, kRealRowMembers, channels));
    EXPECT_TRUE(read.has_value());
    return read ? std::move(read->relationships.items) : QList<Relationship>{};
}

class PeopleCached : public PeopleKept {
protected:
    // The graph over rows handed to it as they are, past the bound of a reply the request pipeline takes (64 MiB).
    std::unique_ptr<GraphViewModel> graphAnswering(QList<Relationship> rows)
    {
        return std::make_unique<GraphViewModel>(
            [rows = std::move(rows)](GraphViewModel::RelationshipsCompletion done) {
                done(GraphViewModel::RelationshipsReply(rows));
            },
            [](GraphViewModel::CoChannelsCompletion) {}, cache.path(), [] { return loadSessionSnapshot(); });
    }

    // Whether the relationships file holds exactly the closest `people` people (p0 on), each with all `channels`
    // rows.
    ::testing::AssertionResult cachedWhole(int people, int channels)
    {
        QHash<QString, int> rowsOf;
        for (const Relationship& r : cachedRows(cache.path()))
            ++rowsOf[r.peer_id];
        if (rowsOf.size() != people)
            return ::testing::AssertionFailure() << rowsOf.size() << " people cached, not " << people;
        for (int i = 0; i < people; ++i) {
            if (rowsOf.value(QStringLiteral("p%1").arg(i)) != channels)
                return ::testing::AssertionFailure()
                       << "p" << i << " has " << rowsOf.value(QStringLiteral("p%1").arg(i)) << " rows cached, not "
                       << channels;
        }
        return ::testing::AssertionSuccess();
    }

    CapturingLog cacheLog{{QStringLiteral("com.orvane.GraphCache")}};
};

// 27,000 people on two channels each, of real size, and on three with rows as short as lets a reply of the request
// pipeline hold them: the window shows them all, the cache holds them all with every row, and a start with the server
// silent shows every one of them.
TEST_F(PeopleCached, PeopleOnTwoAndOnThreeChannelsAreAllCachedWithTheirRowsAndShownOffline)
{
    constexpr int kPeople = GraphViewModel::kMaxPeopleKept;
    const QString everyone = QLocale::system().toString(kPeople) + QStringLiteral(" people, weighted by closeness");
    for (const int channels : {2, 3}) {
        SCOPED_TRACE(channels);
        body = relationshipsBody(inert.clock->now(), kPeople, 0, channels == 2 ? kRealRowMembers : QByteArray(),
                                 channels);
        ASSERT_LT(body.size(), 64 * 1024 * 1024);
        graph->refresh(inert.clock->now());
        ASSERT_TRUE(waitUntil(
            [&] {
                return graph->relationships().size() == qsizetype(kPeople) * channels
                       && graph->people().size() == kPeople;
            },
            60s));
        window->show();
        settle();
        EXPECT_EQ(caption(), everyone);

        GraphCache::queue().postSync([] {});
        EXPECT_TRUE(cachedWhole(kPeople, channels));
        EXPECT_EQ(cacheLog.messages(), QStringList{});

        ASSERT_TRUE(startOffline(kPeople));
        EXPECT_EQ(graph->relationships().size(), qsizetype(kPeople) * channels);
        EXPECT_EQ(caption(), everyone);
        CommandPaletteView* palette = search(QStringLiteral("Person %1").arg(kPeople));
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(palette->model().people().size(), 1);
        inert.state.setPaletteOpen(false);
        settle();

        // The next round asks the server again.
        server.setHandler("GET", "/api/v1/relationships", [this](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::text(200, body, "application/json");
        });
        server.closeAllConnections();
        graph = makeGraph();
        openWindows();
    }
}

// 27,000 people on three channels of real size are past the cache's bound: the closest that fit are cached, each with
// all their rows, and the log says how many of the rows; a start with the server silent shows those.
TEST_F(PeopleCached, PastTheBoundTheClosestThatFitAreCachedWithAllTheirRowsAndSaid)
{
    constexpr int kPeople = GraphViewModel::kMaxPeopleKept;
    const QList<Relationship> rows = rowsOfRealSize(inert.clock->now(), kPeople, 3);
    ASSERT_EQ(rows.size(), 3 * kPeople);
    window.reset();
    panel.reset();
    graph = graphAnswering(rows);
    openWindows();
    ASSERT_TRUE(showWith(kPeople));
    EXPECT_EQ(caption(), QLocale::system().toString(kPeople) + QStringLiteral(" people, weighted by closeness"));

    GraphCache::queue().postSync([] {});
    const qsizetype people = cachedPeople(cache.path());
    EXPECT_GT(people, 20'000);
    EXPECT_LT(people, kPeople);
    EXPECT_TRUE(cachedWhole(int(people), 3));
    EXPECT_LE(QFileInfo(GraphCache::relationshipsFile(cache.path())).size(), GraphCache::maxFileBytes);
    const QStringList said = cacheLog.messages();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().startsWith(
        QStringLiteral("caching %1 of %2 records in %3: ").arg(3 * people).arg(3 * kPeople).arg(kCacheFile)))
        << said.first().toStdString();

    ASSERT_TRUE(startOffline(people));
    EXPECT_EQ(caption(), QLocale::system().toString(people) + QStringLiteral(" people, weighted by closeness"));
    server.closeAllConnections();
}

// Past the cache's bound, where the closest that fit are written, and for a small graph: a save that fails leaves the
// older cache whole, and a start with the server silent shows it.
TEST_F(PeopleCached, ASaveThatFailsLeavesTheOlderCache)
{
    body = relationshipsBody(inert.clock->now(), 3'000, 0, kRealRowMembers);
    ASSERT_TRUE(showWith(3'000));
    GraphCache::queue().postSync([] {});
    ASSERT_EQ(cachedPeople(cache.path()), 3'000);

    const auto failingSave = [&](GraphViewModel& model) {
        const std::optional<qint64> before = model.successfulRelationshipsRequest();
        cacheLog.clear();
        const FileSizeLimit limit;
        model.refresh(inert.clock->now());
        const bool applied = waitUntil([&] { return model.successfulRelationshipsRequest() != before; }, 60s);
        GraphCache::queue().postSync([] {});
        return applied;
    };
    {
        SCOPED_TRACE("past the bound");
        window.reset();
        panel.reset();
        graph = graphAnswering(rowsOfRealSize(inert.clock->now(), GraphViewModel::kMaxPeopleKept, 3));
        ASSERT_TRUE(failingSave(*graph));
        EXPECT_EQ(graph->people().size(), GraphViewModel::kMaxPeopleKept);
        const QStringList said = cacheLog.messages();
        ASSERT_EQ(said.size(), 2) << said.join(u'\n').toStdString();
        EXPECT_TRUE(said.at(0).startsWith(QStringLiteral("caching "))) << said.at(0).toStdString();
        EXPECT_EQ(said.at(1), QStringLiteral("cache temp write failed for ") + kCacheFile);
        EXPECT_EQ(cachedPeople(cache.path()), 3'000);
    }
    {
        SCOPED_TRACE("small");
        graph = makeGraph();
        body = relationshipsBody(inert.clock->now(), 10, 0, kRealRowMembers);
        ASSERT_TRUE(failingSave(*graph));
        EXPECT_EQ(cacheLog.messages(), QStringList{QStringLiteral("cache temp write failed for ") + kCacheFile});
        EXPECT_EQ(cachedPeople(cache.path()), 3'000);
    }

    EXPECT_TRUE(startOffline(3'000));
    server.closeAllConnections();
}

} // namespace
} // namespace orvane
