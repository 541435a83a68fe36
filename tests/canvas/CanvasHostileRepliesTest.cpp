#include "canvas/CanvasRefreshController.h"
#include "canvas/CanvasWindowView.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/PanelContent.h"
#include "canvas/panel/SourcesSummary.h"
#include "foundation/text/BoundedText.h"
#include "graph/GraphViewModel.h"
#include "uikit/OVLabel.h"

#include "FakeCanvasWindowModels.h"
#include "WaitUntil.h"
#include "session/PipelineFixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;
using namespace std::chrono_literals;

const QByteArray kPath = "/api/v1/relationships";

QJsonObject row(const QString& id, const QString& name)
{
    QJsonObject r{{"peer_id", id},
                  {"display_name", name},
                  {"channel", "imessage"},
                  {"tier", 2},
                  {"is_dormant_strong", false},
                  {"is_group_context", false},
                  {"is_noise", false},
                  {"msg_count_lifetime", 40},
                  {"msg_count_30d", 4},
                  {"msg_count_90d", 10},
                  {"msg_count_365d", 30},
                  {"outbound_count_lifetime", 20},
                  {"inbound_count_lifetime", 20},
                  {"distinct_active_days_lifetime", 12},
                  {"user_muted", false},
                  {"user_hidden", false},
                  {"user_pinned", false}};
    return r;
}

Reply rows(const QList<QJsonObject>& people)
{
    QJsonArray list;
    for (const QJsonObject& p : people)
        list.append(p);
    return Reply::json(200, QJsonObject{{"count", list.size()}, {"relationships", list}});
}

// The graph of the window, over a signed-in client on a server that answers what the table says; the window's other
// models are inert.
class CanvasHostileReplies : public PipelineFixture {
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        // The live fetch, counted as its answers come back.
        GraphViewModel::FetchRelationships live = GraphViewModel::fetchRelationshipsThrough(*client);
        graph = std::make_unique<GraphViewModel>(
            [this, live](GraphViewModel::RelationshipsCompletion done) {
                live([this, done](GraphViewModel::RelationshipsReply reply) {
                    done(std::move(reply));
                    ++answered;
                });
            },
            [](GraphViewModel::CoChannelsCompletion) {}, cache.path(), [] { return loadSessionSnapshot(); },
            inert.clock, inert.scheduler);
        CanvasWindowView::Models wiring = inert.models();
        wiring.graph = graph.get();
        wiring.engine = windowEngine();
        inert.makeReady();
        // What the window asks for by itself (a refresh as it appears) reads as a good answer.
        server.setDefaultReply(rows({row(QStringLiteral("p1"), QStringLiteral("Ada"))}));
        window = std::make_unique<CanvasWindowView>(wiring);
        window->resize(1280, 780);
        window->show();
        waitUntil([&] { return answered > 0; }, std::chrono::milliseconds(500));
        settle();
    }

    // The engine client the window shows the state of.
    virtual EngineClient* windowEngine() { return &inert.engine; }

    // One refresh answered with `reply`; true once the model took the answer. The bound is wide: a body past the
    // reply limit is 64 MiB on loopback, slow on a loaded machine or under a sanitizer.
    bool refreshWith(std::optional<Reply> reply)
    {
        if (reply)
            server.enqueue("GET", kPath, std::move(*reply));
        const int before = answered;
        graph->refresh(inert.clock->now());
        // Failed answers before hold it back for a while.
        if (const std::optional<QDateTime> next = graph->nextAskAfterFailures())
            inert.scheduler->advance(std::chrono::milliseconds(inert.clock->now().msecsTo(*next)));
        const bool done = waitUntil([&] { return answered > before; }, std::chrono::seconds(60));
        settle();
        return done;
    }

    void settle()
    {
        // The reply's hand-off and the window's render turn.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    OVLabel* outOfDate() const
    {
        return window->rightPanelSlot()->sourcesSummary()->findChild<OVLabel*>(
            QStringLiteral("sourcesSummary.outOfDate"));
    }

    QTemporaryDir cache;
    int answered = 0;
    FakeCanvasWindowModels inert;
    std::unique_ptr<GraphViewModel> graph;
    std::unique_ptr<CanvasWindowView> window;
};

// Names of a megabyte arrive cut to what a window shows, in the rows, the cache and the window alike.
TEST_F(CanvasHostileReplies, AMegabyteNameIsCutBeforeAnythingKeepsIt)
{
    const QString megabyte(1'000'000, u'N');
    ASSERT_TRUE(
        refreshWith(rows({row(QStringLiteral("p1"), megabyte), row(QStringLiteral("p2"), QStringLiteral("Ada"))})));
    ASSERT_TRUE(waitUntil([&] { return graph->relationships().size() == 2; }));
    for (const Relationship& r : graph->relationships()) {
        EXPECT_LE(r.display_name->size(), kMaxNameUnits) << r.peer_id.toStdString();
        if (r.peer_id == u"p2") {
            EXPECT_EQ(r.display_name, QStringLiteral("Ada"));
        }
    }
    settle();
    EXPECT_FALSE(graph->repliesFailing());
    EXPECT_EQ(outOfDate(), nullptr);
}

// Answers that come but cannot be used, several in a row, are said beside the graph they leave as it was; one good
// answer takes the sentence away, and no answer at all (offline) changes nothing.
TEST_F(CanvasHostileReplies, RepeatedUnreadableRepliesAreSaidWhereTheGraphIsShown)
{
    ASSERT_TRUE(refreshWith(rows({row(QStringLiteral("p1"), QStringLiteral("Ada"))})));
    const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    const struct {
        const char* why;
        std::function<Reply()> reply;
    } broken[] = {
        {"an HTML error page",
         [] { return Reply::text(500, "<html><body><h1>Internal Server Error</h1></body></html>", "text/html"); }},
        {"an array nested 100,000 deep", [deep] { return Reply::text(200, deep, "application/json"); }},
        {"a body larger than any reply",
         [] { return Reply::text(200, QByteArray(64 * 1024 * 1024 + 1, ' ') + "{}", "application/json"); }},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.why);
        for (int i = 1; i <= GraphViewModel::kFailingRepliesShown; ++i) {
            ASSERT_TRUE(refreshWith(c.reply()));
            EXPECT_EQ(graph->repliesFailing(), i == GraphViewModel::kFailingRepliesShown) << i;
        }
        // The rows on screen stay, with the sentence beside them.
        EXPECT_EQ(graph->relationships().size(), 1);
        ASSERT_NE(outOfDate(), nullptr);
        EXPECT_TRUE(outOfDate()->isVisibleTo(window.get()));
        EXPECT_EQ(outOfDate()->text(), QStringLiteral("Nembry's answers can't be read, so this may be out of date"));

        // Out of reach is not broken: the sentence stays until an answer reads.
        // (The network resends a GET once when its connection closes before any byte.)
        server.enqueue("GET", kPath, Reply::closedAfter(0));
        ASSERT_TRUE(refreshWith(Reply::closedAfter(0)));
        EXPECT_TRUE(graph->repliesFailing());

        ASSERT_TRUE(refreshWith(rows({row(QStringLiteral("p1"), QStringLiteral("Ada"))})));
        EXPECT_FALSE(graph->repliesFailing());
        EXPECT_EQ(outOfDate(), nullptr);
    }
}

// Graph replies that trickle past their deadline back off as silence does: a refresh asked once one was cut waits out
// the back-off (5 s from the cut, doubling), and three in a row are said beside the graph they leave as it was, each
// sent once. An answer takes the sentence away.
using GraphBackOffCanvas = CanvasHostileReplies;

TEST_F(GraphBackOffCanvas, GraphRepliesCutAtTheirDeadlineBackOffAndAreSaid)
{
    setShortTimeout(RequestTimeout::s10, 500ms); // a deadline of 2 s; the reply takes ten
    const int sentBefore = server.hits("GET", kPath);
    const int answeredBefore = answered;
    for (int i = 0; i < GraphViewModel::kFailingRepliesShown; ++i) {
        server.enqueue("GET", kPath, Reply::trickled(20ms, rows({row(QStringLiteral("p2"), QStringLiteral("Grace"))})));
        graph->refresh(inert.clock->now());
        if (i > 0) {
            EXPECT_FALSE(graph->requestUnderWay()) << i;
            EXPECT_EQ(server.hits("GET", kPath), sentBefore + i) << "asked again at once after " << i << " cut";
            inert.scheduler->advance(
                std::chrono::milliseconds(inert.clock->now().msecsTo(*graph->nextAskAfterFailures())));
        }
        ASSERT_TRUE(waitUntil([&] { return answered == answeredBefore + i + 1; }, 60s));
        settle();
        ASSERT_TRUE(graph->nextAskAfterFailures()) << i;
        EXPECT_EQ(inert.clock->now().secsTo(*graph->nextAskAfterFailures()), 5 << i);
    }
    EXPECT_EQ(server.hits("GET", kPath), sentBefore + GraphViewModel::kFailingRepliesShown);
    EXPECT_TRUE(graph->repliesUnanswered());
    EXPECT_FALSE(graph->repliesFailing());
    ASSERT_EQ(graph->relationships().size(), 1);
    EXPECT_EQ(graph->relationships().first().peer_id, QStringLiteral("p1"));
    ASSERT_NE(outOfDate(), nullptr);
    EXPECT_TRUE(outOfDate()->isVisibleTo(window.get()));
    EXPECT_EQ(outOfDate()->text(), QStringLiteral("Nembry's servers don't answer, so this may be out of date"));

    server.closeAllConnections();
    ASSERT_TRUE(refreshWith(rows({row(QStringLiteral("p1"), QStringLiteral("Ada"))})));
    EXPECT_FALSE(graph->repliesUnanswered());
    EXPECT_FALSE(graph->nextAskAfterFailures());
    EXPECT_EQ(outOfDate(), nullptr);
}

// The window over a client whose health checks meet a silent server.
class RequestDeadlineCanvasEngine : public CanvasHostileReplies {
protected:
    EngineClient* windowEngine() override { return client.get(); }

    // One health check, run to its end; the silent ones end at their (shortened) idle time-out.
    void checkHealth()
    {
        const auto ended = [&] { return log.messages().filter(QStringLiteral("GET /health →")).size(); };
        const qsizetype before = ended();
        client->checkHealth();
        ASSERT_TRUE(waitUntil([&] { return ended() == before + (answering ? 1 : 2); })); // a time-out is resent once
        settle();
    }

    bool answering = false;
};

// After a few silent checks the canvas says the servers don't answer, and its own tick asks them nothing; the first
// answer takes the sentence away and the tick asks again.
TEST_F(RequestDeadlineCanvasEngine, SilentServersAreSaidAndNotAskedByTheCanvasTick)
{
    setShortTimeout(RequestTimeout::s3, 100ms);
    inert.world.hooks.serversSilent = [this] { return client->serversSilent(); };
    // The answer is not a healthy one: it only has to be an answer.
    server.setHandler("GET", "/health", [this](const FakeHttpServer::Request&) {
        return answering ? Reply::json(200, QJsonObject{{"status", "starting"}}) : Reply::stalled();
    });
    const auto tick = [&] {
        inert.world.setupRefreshes.clear();
        inert.scheduler->advance(CanvasRefreshController::kTick);
        settle();
        return !inert.world.setupRefreshes.isEmpty();
    };
    ASSERT_TRUE(tick()) << "an answering server is asked on every tick";

    for (int i = 1; i <= EngineClient::kSilentChecksShown; ++i) {
        ASSERT_NO_FATAL_FAILURE(checkHealth());
        EXPECT_EQ(client->serversSilent(), i == EngineClient::kSilentChecksShown) << i;
    }
    ASSERT_NE(outOfDate(), nullptr);
    EXPECT_TRUE(outOfDate()->isVisibleTo(window.get()));
    EXPECT_EQ(outOfDate()->text(), QStringLiteral("Nembry's servers don't answer, so this may be out of date"));
    EXPECT_FALSE(tick());
    EXPECT_FALSE(tick());

    answering = true;
    server.closeAllConnections();
    ASSERT_NO_FATAL_FAILURE(checkHealth());
    EXPECT_FALSE(client->serversSilent());
    EXPECT_EQ(outOfDate(), nullptr);
    EXPECT_TRUE(tick());
}

} // namespace
} // namespace orvane
