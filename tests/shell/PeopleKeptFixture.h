#pragma once

// A large network from a real HTTP server: the graph model over a signed-in client, the canvas window over it (its
// other models inert), the menu-bar panel, and starts over the graph cache the last one left.

#include "canvas/CanvasWindowView.h"
#include "canvas/panel/CommandPaletteView.h"
#include "canvas/panel/LensPill.h"
#include "graph/GraphCache.h"
#include "graph/GraphViewModel.h"
#include "graph/Relationship.h"
#include "shell/MenuBarView.h"
#include "shell/MenuCard.h"

#include "FakeCanvasWindowModels.h"
#include "WaitUntil.h"
#include "session/PipelineFixture.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace orvane::testing {

using namespace std::chrono_literals;

inline const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// The channels people are on, in the order their rows come.
inline const QByteArrayList kPeoplesChannels = {"imessage", "gmail", "slack"};

// `people` people, each on the first `channels` of kPeoplesChannels, written out by hand (a JSON library takes seconds
// at this size): p<i> is named "Person <i + 1>" and is closer the smaller i is; every tenth went quiet a month before
// `now`. The first `busiestChannels` rows are one more person, "Busiest", the closest of all, on that many channels.
// `extra` (members with a comma before each) ends every row.
inline QByteArray relationshipsBody(const QDateTime& now, int people, int busiestChannels = 0,
                                    const QByteArray& extra = {}, int channels = 1)
{
    QByteArray body = "{\"count\":" + QByteArray::number(qint64(people) * channels + busiestChannels)
                      + ",\"relationships\":[";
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
    body.reserve(qsizetype(people) * channels * (500 + extra.size()));
    for (int c = 0; c < busiestChannels; ++c)
        append("busiest", "Busiest", "channel-" + QByteArray::number(c), 1, 1'000'000'000, recent);
    for (int i = 0; i < people; ++i) {
        for (int c = 0; c < channels; ++c)
            append("p" + QByteArray::number(i), "Person " + QByteArray::number(i + 1), kPeoplesChannels.at(c),
                   1 + i % 5, people - i, i % 10 == 0 ? monthAgo : recent);
    }
    body.append("]}");
    return body;
}

// What the stand-in engine writes beside the counts: summaries, topics, the tier's history and the messaging counts,
// about 970 bytes a row in all.
inline const QByteArray kRealRowMembers =
    R"(,"effective_tier":2,"peak_tier":1,"previous_tier":3,"context":"friend","reciprocity_lifetime":0.82,)"
    R"("first_interaction_ts":"2019-03-04T10:11:12.345Z",)"
    R"("summary_essence":"Old friend from university who moved to Lisbon; you trade books and plan a climbing )"
    R"(trip every spring.","topics_essence":["climbing","books","travel"],"summary_recent":"Asked about the )"
    R"(spring trip dates.","relationship_tone":"warm","essence_generated_at":"2026-04-01T00:00:00Z",)"
    R"("recent_generated_at":"2026-05-01T00:00:00Z",)"
    R"("messagingSentCount":120,"messagingReceivedCount":131)";

// The graph model over a signed-in client on a server that answers with the body set here, the canvas window over it
// (its other models inert) and the menu-bar panel.
class PeopleKept : public PipelineFixture {
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        server.setHandler("GET", "/api/v1/relationships", [this](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::text(200, body, "application/json");
        });
        graph = makeGraph();
        inert.makeReady();
        openWindows();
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

    // The canvas window and the panel over `graph`.
    void openWindows()
    {
        CanvasWindowView::Models models = inert.models();
        models.graph = graph.get();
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

    // Closes the windows and starts again over the cache with the server silent: the model reads what the last one
    // saved, and the window shows it once `people` are read.
    bool startOffline(qsizetype people)
    {
        window.reset();
        panel.reset();
        server.setHandler("GET", "/api/v1/relationships",
                          [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::stalled(); });
        graph = makeGraph();
        const bool read = waitUntil([&] { return graph->people().size() == people; }, 60s);
        openWindows();
        window->show();
        settle();
        return read;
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

// The rows of the relationships file in `folder`, none when there is none.
inline QList<Relationship> cachedRows(const QString& folder)
{
    return GraphCache::load<Relationship>(GraphCache::relationshipsFile(folder)).value_or(QList<Relationship>{});
}

// The people of the relationships file in `folder`.
inline qsizetype cachedPeople(const QString& folder)
{
    return Relationship::aggregatedByPerson(cachedRows(folder)).size();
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

} // namespace orvane::testing
