// Everyone of a large network is kept and found: a reply from a real HTTP server reaches the graph model, the canvas
// window (its count, palette, rings, pinned card and person sheet), the menu-bar panel's card and the next start's
// cache read; past the bound the closest are kept and every count says so. Every person kept is cached with rows of
// real size, a save that fails leaves the older cache, and one odd name in a reply of any size is read as the object
// reader reads it.

#include "canvas/CanvasWindowView.h"
#include "canvas/field/CanvasFieldView.h"
#include "canvas/field/RingsField.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/CommandPaletteView.h"
#include "canvas/panel/LensPill.h"
#include "canvas/panel/PanelButton.h"
#include "canvas/panel/PinnedPersonCard.h"
#include "foundation/json/FastReader.h"
#include "graph/GraphCache.h"
#include "graph/GraphViewModel.h"
#include "graph/Relationship.h"
#include "session/ReplyDecoding.h"
#include "shell/MenuBarView.h"
#include "shell/MenuCard.h"

#include "FakeCanvasWindowModels.h"
#include "WaitUntil.h"
#include "session/PipelineFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// `people` people of one row each, written out by hand (a JSON library takes seconds at this size): p<i> is named
// "Person <i + 1>" and is closer the smaller i is; every tenth went quiet a month before `now`. The first
// `busiestChannels` rows are one more person, "Busiest", the closest of all, on that many channels. `extra` (members
// with a comma before each) ends every row.
QByteArray relationshipsBody(const QDateTime& now, int people, int busiestChannels = 0, const QByteArray& extra = {})
{
    QByteArray body = "{\"count\":" + QByteArray::number(people + busiestChannels) + ",\"relationships\":[";
    const auto append = [&body, &extra](const QByteArray& id, const QByteArray& name, const QByteArray& channel,
                                        int ring, qint64 score, const QByteArray& lastContact) {
        if (!body.endsWith('['))
            body.append(',');
        body.append("{\"peer_id\":\"" + id + "\",\"display_name\":\"" + name + "\",\"channel\":\"" + channel
                    + "\",\"tier\":" + QByteArray::number(ring)
                    + ",\"is_dormant_strong\":false,\"is_group_context\":false,\"is_noise\":false,"
                      "\"msg_count_lifetime\":40,\"msg_count_30d\":1,\"msg_count_90d\":3,\"msg_count_365d\":9,"
                      "\"outbound_count_lifetime\":20,\"inbound_count_lifetime\":20,"
                      "\"distinct_active_days_lifetime\":9,\"lifetime_score\":"
                    + QByteArray::number(score) + ",\"last_interaction_ts\":\"" + lastContact
                    + "\",\"user_muted\":false,\"user_hidden\":false,\"user_pinned\":false" + extra + "}");
    };
    const QByteArray recent = now.toUTC().addDays(-2).toString(Qt::ISODate).toLatin1();
    const QByteArray monthAgo = now.toUTC().addDays(-30).toString(Qt::ISODate).toLatin1();
    for (int c = 0; c < busiestChannels; ++c)
        append("busiest", "Busiest", "channel-" + QByteArray::number(c), 1, 1'000'000'000, recent);
    for (int i = 0; i < people; ++i)
        append("p" + QByteArray::number(i), "Person " + QByteArray::number(i + 1), "imessage", 1 + i % 5, people - i,
               i % 10 == 0 ? monthAgo : recent);
    body.append("]}");
    return body;
}

// The graph model over a signed-in client on a server that answers with the body set here, the canvas window over it
// (its other models inert) and the menu-bar panel.
class PeopleKept : public PipelineFixture {
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        server.setHandler("GET", "/api/v1/relationships", [this](const FakeHttpServer::Request&) {
            return Reply::text(200, body, "application/json");
        });
        graph = makeGraph();
        CanvasWindowView::Models models = inert.models();
        models.graph = graph.get();
        inert.makeReady();
        window = std::make_unique<CanvasWindowView>(models);
        window->resize(1280, 780);

        MenuBarView::Deps panelDeps;
        panelDeps.engine = &inert.engine;
        panelDeps.graph = graph.get();
        panelDeps.clock = inert.clock;
        panelDeps.scheduler = inert.scheduler;
        panelDeps.locale = kEnglish;
        panel = std::make_unique<MenuBarView>(panelDeps);
    }

    void TearDown() override
    {
        window.reset();
        panel.reset();
        // The cache queue's writes land before the folder goes.
        GraphCache::queue().postSync([] {});
    }

    // A start over the cache folder: the model reads what the last one saved.
    std::unique_ptr<GraphViewModel> makeGraph()
    {
        return std::make_unique<GraphViewModel>(
            GraphViewModel::fetchRelationshipsThrough(*client), [](GraphViewModel::CoChannelsCompletion) {},
            cache.path(), [] { return loadSessionSnapshot(); });
    }

    // Shows the window, which asks for the rows as it appears, and waits until `people` are kept.
    bool showWith(qsizetype people)
    {
        window->show();
        const bool kept = waitUntil([&] { return graph->people().size() == people; }, 60s);
        settle();
        return kept;
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Opens the palette and types `query` into it.
    CommandPaletteView* search(const QString& query)
    {
        inert.state.setPaletteOpen(true);
        settle();
        CommandPaletteView* palette = window->paletteSlot();
        if (palette) {
            palette->field()->clear();
            QTest::keyClicks(palette->field(), query);
            settle();
        }
        return palette;
    }

    QString caption() const { return window->lensPillSlot()->caption()->text(); }
    QString card() const { return panel->canvasCard()->subtitle(); }

    QTemporaryDir cache;
    QByteArray body;
    FakeCanvasWindowModels inert;
    std::unique_ptr<GraphViewModel> graph;
    std::unique_ptr<CanvasWindowView> window;
    std::unique_ptr<MenuBarView> panel;
};

TEST_F(PeopleKept, FiveThousandPeopleAreFoundCountedAndKeptAcrossARestart)
{
    constexpr int kPeople = 5'000;
    body = relationshipsBody(inert.clock->now(), kPeople);
    ASSERT_TRUE(showWith(kPeople));
    EXPECT_EQ(graph->peopleInGraph(), kPeople);
    EXPECT_EQ(caption(), QLocale::system().toString(kPeople) + QStringLiteral(" people, weighted by closeness"));
    EXPECT_EQ(card(), QStringLiteral("5,000 people \u00B7 500 going quiet"));
    // The rings draw what they can show apart; the rest are counted and found all the same.
    EXPECT_EQ(window->fieldSlot()->state().motion.nodes.size(), kMaxPeopleDrawn);

    // The 4,999th, far past the people the rings draw, is found by name, pinned, drawn and opened.
    CommandPaletteView* palette = search(QStringLiteral("Person 4999"));
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->model().people().size(), 1);
    EXPECT_EQ(palette->model().people().first().peer_id, QStringLiteral("p4998"));
    palette->pickSelection();
    settle();
    EXPECT_EQ(inert.state.pinnedPersonId(), QStringLiteral("p4998"));
    EXPECT_NE(window->fieldSlot()->byID(QStringLiteral("p4998")), nullptr);
    EXPECT_EQ(window->fieldSlot()->state().motion.nodes.size(), kMaxPeopleDrawn + 1);
    PinnedPersonCard* pinned = window->rightPanelSlot()->pinnedCard();
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->person().display_name, QStringLiteral("Person 4999"));
    pinned->nameButton()->click();
    settle();
    ASSERT_TRUE(window->selected().has_value());
    EXPECT_EQ(window->selected()->relationship.peer_id, QStringLiteral("p4998"));
    EXPECT_NE(window->sheet(), nullptr);

    // The next start reads every one of them back from the cache.
    ASSERT_TRUE(waitUntil([&] {
        const auto cached = GraphCache::load<Relationship>(GraphCache::relationshipsFile(cache.path()));
        return cached && cached->size() == kPeople;
    }));
    window.reset();
    panel.reset();
    server.setHandler("GET", "/api/v1/relationships", [](const FakeHttpServer::Request&) { return Reply::stalled(); });
    graph = makeGraph();
    ASSERT_TRUE(waitUntil([&] { return graph->people().size() == kPeople; }));
    EXPECT_EQ(graph->peopleInGraph(), kPeople);
    CanvasWindowView::Models models = inert.models();
    models.graph = graph.get();
    window = std::make_unique<CanvasWindowView>(models);
    window->show();
    settle();
    EXPECT_EQ(caption(), QLocale::system().toString(kPeople) + QStringLiteral(" people, weighted by closeness"));
    palette = search(QStringLiteral("Person 4999"));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->model().people().size(), 1);
    inert.state.setPaletteOpen(false);
    settle();
    server.closeAllConnections();
}

// Past the bound the closest are kept, each with its channels up to the bound of those, and the window's count, its
// palette and the panel's card say of how many.
TEST_F(PeopleKept, PastTheBoundTheClosestAreKeptAndEveryCountSaysSo)
{
    constexpr int kPeople = 30'000;
    constexpr int kChannelsOfBusiest = 40;
    body = relationshipsBody(inert.clock->now(), kPeople - 1, kChannelsOfBusiest);
    ASSERT_TRUE(showWith(GraphViewModel::kMaxPeopleKept));
    EXPECT_EQ(graph->peopleInGraph(), kPeople);

    QSet<QString> kept;
    int busiestRows = 0;
    for (const Relationship& r : graph->relationships()) {
        kept.insert(r.peer_id);
        busiestRows += r.peer_id == u"busiest";
    }
    EXPECT_EQ(kept.size(), GraphViewModel::kMaxPeopleKept);
    EXPECT_EQ(busiestRows, GraphViewModel::kMaxRowsPerPersonKept);
    // Busiest and the next closest, p0 on: the farthest of them is kept, the one after it is not.
    const QString farthestKept = QStringLiteral("p%1").arg(GraphViewModel::kMaxPeopleKept - 2);
    EXPECT_TRUE(kept.contains(farthestKept));
    EXPECT_FALSE(kept.contains(QStringLiteral("p%1").arg(GraphViewModel::kMaxPeopleKept - 1)));

    const QLocale system = QLocale::system();
    const QString keptText = system.toString(qlonglong(GraphViewModel::kMaxPeopleKept));
    EXPECT_EQ(caption(), QStringLiteral("The closest ") + keptText + QStringLiteral(" of ") + system.toString(kPeople)
                             + QStringLiteral(" people, weighted by closeness"));
    EXPECT_EQ(card(), QStringLiteral("Closest ") + kEnglish.toString(GraphViewModel::kMaxPeopleKept)
                          + QStringLiteral(" of 30,000"));
    CommandPaletteView* palette = search(QStringLiteral("nobody by this name"));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->areaText(), QStringLiteral("No matches across the closest ") + keptText + QStringLiteral(" of ")
                                       + system.toString(kPeople) + QStringLiteral(" people."));
    palette = search(QStringLiteral("Person %1").arg(GraphViewModel::kMaxPeopleKept - 1));
    ASSERT_NE(palette, nullptr);
    ASSERT_FALSE(palette->model().people().isEmpty());
    EXPECT_EQ(palette->model().people().first().peer_id, farthestKept);
    inert.state.setPaletteOpen(false);
    settle();
    EXPECT_EQ(window->fieldSlot()->state().motion.nodes.size(), kMaxPeopleDrawn);
}

// What the stand-in engine writes beside the counts: summaries, topics, the tier's history and the messaging counts,
// about 970 bytes a row in all.
const QByteArray kRealRowMembers =
    R"(,"effective_tier":2,"peak_tier":1,"previous_tier":3,"context":"friend","reciprocity_lifetime":0.82,)"
    R"("first_interaction_ts":"2019-03-04T10:11:12.345Z",)"
    R"("summary_essence":"Old friend from university who moved to Lisbon; you trade books and plan a climbing )"
    R"(trip every spring.","topics_essence":["climbing","books","travel"],"summary_recent":"Asked about the )"
    R"(spring trip dates.","relationship_tone":"warm","essence_generated_at":"2026-04-01T00:00:00Z",)"
    R"("recent_generated_at":"2026-05-01T00:00:00Z",)"
    R"("messagingSentCount":120,"messagingReceivedCount":131)";

// The people of the relationships file in `folder`.
qsizetype cachedPeople(const QString& folder)
{
    const auto rows = GraphCache::load<Relationship>(GraphCache::relationshipsFile(folder));
    return rows ? Relationship::aggregatedByPerson(*rows).size() : 0;
}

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
    EXPECT_GE(cachedPeople(cache.path()), 25'000);
    const auto cached = GraphCache::load<Relationship>(GraphCache::relationshipsFile(cache.path()));
    ASSERT_TRUE(cached.has_value());
    EXPECT_LE(QFileInfo(GraphCache::relationshipsFile(cache.path())).size(), GraphCache::maxFileBytes);
    QSet<QString> ids;
    for (const Relationship& r : *cached)
        ids.insert(r.peer_id);
    EXPECT_EQ(ids.size(), GraphViewModel::kMaxPeopleKept);
    EXPECT_TRUE(ids.contains(QStringLiteral("p0")));
    EXPECT_TRUE(ids.contains(QStringLiteral("p%1").arg(GraphViewModel::kMaxPeopleKept - 1)));
    EXPECT_FALSE(ids.contains(QStringLiteral("p%1").arg(GraphViewModel::kMaxPeopleKept)));

    // A start with the server silent shows them and finds the farthest.
    window.reset();
    panel.reset();
    server.setHandler("GET", "/api/v1/relationships", [](const FakeHttpServer::Request&) { return Reply::stalled(); });
    graph = makeGraph();
    ASSERT_TRUE(waitUntil([&] { return graph->people().size() == GraphViewModel::kMaxPeopleKept; }, 60s));
    CanvasWindowView::Models models = inert.models();
    models.graph = graph.get();
    window = std::make_unique<CanvasWindowView>(models);
    window->show();
    settle();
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

// Writes of more than a few bytes fail with EFBIG while it lives, in this process only.
class FileSizeLimit {
public:
    FileSizeLimit()
    {
        getrlimit(RLIMIT_FSIZE, &m_was);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{16, m_was.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_was);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_was{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(BigNetworkCached, ASaveThatFailsLeavesTheOlderCache)
{
    body = relationshipsBody(inert.clock->now(), 3'000, 0, kRealRowMembers);
    ASSERT_TRUE(showWith(3'000));
    GraphCache::queue().postSync([] {});
    ASSERT_EQ(cachedPeople(cache.path()), 3'000);

    // A graph past the bound whose write fails, and a small one whose write fails: the older file stays whole.
    for (const int people : {40'000, 10}) {
        SCOPED_TRACE(people);
        body = relationshipsBody(inert.clock->now(), people, 0, kRealRowMembers);
        const std::optional<qint64> before = graph->successfulRelationshipsRequest();
        {
            const FileSizeLimit limit;
            graph->refresh(inert.clock->now());
            ASSERT_TRUE(waitUntil([&] { return graph->successfulRelationshipsRequest() != before; }, 60s));
            GraphCache::queue().postSync([] {});
        }
        EXPECT_EQ(cachedPeople(cache.path()), 3'000);
    }

    window.reset();
    panel.reset();
    server.setHandler("GET", "/api/v1/relationships", [](const FakeHttpServer::Request&) { return Reply::stalled(); });
    graph = makeGraph();
    EXPECT_TRUE(waitUntil([&] { return graph->people().size() == 3'000; }, 60s));
    server.closeAllConnections();
}

// One display name holding a cut emoji, one count written 3.0 and one name given twice, in a reply of `people`.
QByteArray oddReply(const QDateTime& now, int people)
{
    QByteArray out = relationshipsBody(now, people);
    const auto change = [&out](const QByteArray& find, const QByteArray& replace) {
        const qsizetype at = out.indexOf(find);
        EXPECT_GE(at, 0) << find.toStdString();
        out.replace(at, find.size(), replace);
    };
    change(R"("peer_id":"p123","display_name":"Person 124")", R"("peer_id":"p123","display_name":"Ada \ud83d")");
    const qsizetype p124 = out.indexOf(R"("peer_id":"p124")");
    const QByteArray count = R"("msg_count_lifetime":40)";
    out.replace(out.indexOf(count, p124), count.size(), R"("msg_count_lifetime":3.0)");
    change(R"("display_name":"Person 126")", R"("display_name":"Someone Else","display_name":"Person 126")");
    return out;
}

class OddNames : public PeopleKept {};

TEST_F(OddNames, OneOddNameInAReplyOfAnySizeIsReadAsTheObjectReaderReadsIt)
{
    for (const int people : {20'000, 8'000}) {
        SCOPED_TRACE(people);
        body = oddReply(inert.clock->now(), people);
        EXPECT_EQ(body.size() > kLargestBodyReadTwice, people == 20'000) << body.size();
        // What the object reader makes of the reply, person for person.
        const QJsonDocument object = QJsonDocument::fromJson(body);
        ASSERT_TRUE(object.isObject());
        const json::Decoded<RelationshipsResponse> expected = json::Decoder<RelationshipsResponse>::decode(
            object.object());
        ASSERT_TRUE(expected.has_value());

        graph->refresh(inert.clock->now());
        ASSERT_TRUE(showWith(people));
        EXPECT_FALSE(graph->repliesFailing());
        EXPECT_EQ(graph->relationships(), expected->relationships);
        const Relationship& ada = graph->peopleByID().value(QStringLiteral("p123"));
        EXPECT_EQ(ada.display_name, QStringLiteral("Ada ") + QChar(0xd83d));
        EXPECT_EQ(graph->peopleByID().value(QStringLiteral("p124")).msg_count_lifetime, 3);
        EXPECT_EQ(graph->peopleByID().value(QStringLiteral("p125")).display_name, QStringLiteral("Person 126"));

        CommandPaletteView* palette = search(QStringLiteral("Ada"));
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(palette->model().people().size(), 1);
        EXPECT_EQ(palette->model().people().first().nameText().text, QStringLiteral("Ada ") + QChar(0xd83d));
        palette = search(QStringLiteral("Person %1").arg(people));
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(palette->model().people().size(), 1);
        EXPECT_EQ(palette->model().people().first().peer_id, QStringLiteral("p%1").arg(people - 1));
        inert.state.setPaletteOpen(false);
        settle();
    }
    server.closeAllConnections();
}

} // namespace
} // namespace orvane
