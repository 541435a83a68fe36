// Everyone of a large network is kept and found: a reply from a real HTTP server reaches the graph model, the canvas
// window (its count, palette, rings, pinned card and person sheet), the menu-bar panel's card and the next start's
// cache read; past the bound the closest are kept and every count says so.

#include "canvas/CanvasWindowView.h"
#include "canvas/field/CanvasFieldView.h"
#include "canvas/field/RingsField.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/CommandPaletteView.h"
#include "canvas/panel/LensPill.h"
#include "canvas/panel/PanelButton.h"
#include "canvas/panel/PinnedPersonCard.h"
#include "graph/GraphCache.h"
#include "graph/GraphViewModel.h"
#include "shell/MenuBarView.h"
#include "shell/MenuCard.h"

#include "FakeCanvasWindowModels.h"
#include "WaitUntil.h"
#include "session/PipelineFixture.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// `people` people of one row each, written out by hand (a JSON library takes seconds at this size): p<i> is named
// "Person <i + 1>" and is closer the smaller i is; every tenth went quiet a month before `now`. The first
// `busiestChannels` rows are one more person, "Busiest", the closest of all, on that many channels.
QByteArray relationshipsBody(const QDateTime& now, int people, int busiestChannels = 0)
{
    QByteArray body = "{\"count\":" + QByteArray::number(people + busiestChannels) + ",\"relationships\":[";
    const auto append = [&body](const QByteArray& id, const QByteArray& name, const QByteArray& channel, int ring,
                                qint64 score, const QByteArray& lastContact) {
        if (!body.endsWith('['))
            body.append(',');
        body.append("{\"peer_id\":\"" + id + "\",\"display_name\":\"" + name + "\",\"channel\":\"" + channel
                    + "\",\"tier\":" + QByteArray::number(ring)
                    + ",\"is_dormant_strong\":false,\"is_group_context\":false,\"is_noise\":false,"
                      "\"msg_count_lifetime\":40,\"msg_count_30d\":1,\"msg_count_90d\":3,\"msg_count_365d\":9,"
                      "\"outbound_count_lifetime\":20,\"inbound_count_lifetime\":20,"
                      "\"distinct_active_days_lifetime\":9,\"lifetime_score\":"
                    + QByteArray::number(score) + ",\"last_interaction_ts\":\"" + lastContact
                    + "\",\"user_muted\":false,\"user_hidden\":false,\"user_pinned\":false}");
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

} // namespace
} // namespace orvane
