#include "canvas/CanvasWindowView.h"
#include "canvas/field/CanvasFieldView.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/SourcesSummary.h"
#include "foundation/time/Backoff.h"
#include "graph/GraphViewModel.h"
#include "session/RefreshBackoff.h"
#include "settings/HiddenPeopleSectionModel.h"
#include "shell/MenuBarView.h"
#include "shell/StatusItem.h"
#include "uikit/OVLabel.h"

#include "CanvasDots.h"
#include "FakeCanvasWindowModels.h"
#include "FakeHttpServer.h"
#include "FakeMenuBarModels.h"
#include "UnreadableGraph.h"
#include "WaitUntil.h"
#include "WindowClick.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
const QByteArray kRoute = "/api/v1/relationships";

// A first start whose every graph answer is 36 MB that do not read: the live graph model of a signed-in client on a
// real HTTP server, with the menu bar panel, the canvas (its rings waiting for their scores, so it asks every 15 s)
// and the Settings card of hidden people over it, all on one fake timeline.
class GraphBackOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setHandler("GET", kRoute, [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::text(200, millionUnreadableRows(), "application/json");
        });
        panel.setPanelView([this] {
            MenuBarView::Deps deps = models.deps();
            deps.graph = &graph;
            return new MenuBarView(deps);
        });
        hidden.load();
        ASSERT_TRUE(waitUntil([&] { return hidden.people().size() == 1; }));
        millionUnreadableRows();
    }

    static HiddenPeopleSectionModel::Deps hiddenDeps(GraphViewModel& graph, Clock& clock)
    {
        HiddenPeopleSectionModel::Deps deps;
        deps.currentAccount = [] { return std::optional<QString>(QStringLiteral("user-1")); };
        deps.fetchHidden = [](HiddenPeopleSectionModel::RowsReply reply) {
            Relationship grace;
            grace.peer_id = QStringLiteral("p9");
            grace.display_name = QStringLiteral("Grace");
            grace.channel = QStringLiteral("sms");
            grace.user_hidden = true;
            reply(QList<Relationship>{grace});
        };
        deps.unhide = [](const QString&, std::function<void(bool)> done) { done(true); };
        // As the live card does, over this test's graph.
        deps.refreshGraph = [&graph, &clock] { graph.refresh(clock.now()); };
        return deps;
    }

    // Until no graph request is in flight, and what its answer set off has run.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !graph.requestUnderWay(); }, 60s));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Runs `action`, lets what it sent end, and notes when each request went out.
    void step(const std::function<void()>& action)
    {
        const qint64 before = graph.relationshipsRequest();
        action();
        ASSERT_NO_FATAL_FAILURE(settle());
        for (qint64 r = before; r < graph.relationshipsRequest(); ++r)
            sentAt.append(kNow.secsTo(models.clock->now()));
    }

    void openCanvas()
    {
        CanvasWindowView::Models wiring = inert.models();
        wiring.graph = &graph;
        wiring.clock = models.clock;
        wiring.scheduler = models.scheduler;
        inert.makeReady();
        inert.world.ringsLoaded = false;
        canvas = std::make_unique<CanvasWindowView>(wiring);
        canvas->resize(1280, 780);
        canvas->show();
    }

    int sent() const { return server.hits("GET", kRoute); }

    FakeHttpServer server;
    FakeMenuBarModels models{kNow, server.baseURL(), true};
    QTemporaryDir cache;
    GraphViewModel graph{GraphViewModel::fetchRelationshipsThrough(*models.engine),
                         [](GraphViewModel::CoChannelsCompletion) {},
                         cache.path(),
                         [] { return loadSessionSnapshot(); },
                         models.clock,
                         models.scheduler};
    StatusItemHost panel{false};
    HiddenPeopleSectionModel hidden{hiddenDeps(graph, *models.clock)};
    FakeCanvasWindowModels inert;
    std::unique_ptr<CanvasWindowView> canvas;
    QList<qint64> sentAt; // seconds after the start
};

// Within two minutes the panel opens and closes ten times, the canvas opens and ticks, and a hidden person is brought
// back in Settings: the servers get no more than the back-off allows (5 s after a broken answer, doubling), and no
// request goes sooner after the one before. Only "Sync now" asks at once, once, and the window says what came.
TEST_F(GraphBackOff, PanelCanvasAndSettingsAskNoMoreThanTheBackOffAllows)
{
    ASSERT_TRUE(models.engine->isAuthenticated());
    for (qint64 second = 0; second < 120; ++second) {
        if (second % 10 == 0 && second < 100) {
            step([&] { panel.showPanel(); });
            panel.panelWindow()->hide();
        }
        if (second == 30)
            step([&] { openCanvas(); });
        if (second == 60)
            step([&] { hidden.unhide(hidden.people().first()); });
        step([&] { models.scheduler->advance(1s); });
    }
    // What the back-off allows in two minutes, with answers that come at once.
    QList<qint64> allowed{0};
    for (int failures = 1;; ++failures) {
        const qint64 next = allowed.last()
                            + std::chrono::duration_cast<std::chrono::seconds>(
                                  doublingDelay(kServerBackoffFirst, failures, kServerBackoffLongest))
                                  .count();
        if (next >= 120)
            break;
        allowed.append(next);
    }
    ASSERT_EQ(allowed, (QList<qint64>{0, 5, 15, 35, 75}));
    std::string times;
    for (qint64 at : sentAt)
        times += std::to_string(at) + "s ";
    EXPECT_LE(sent(), allowed.size()) << "sent at " << times;
    EXPECT_EQ(sent(), sentAt.size());
    for (qsizetype i = 1; i < sentAt.size() && i < allowed.size(); ++i)
        EXPECT_GE(sentAt[i] - sentAt[i - 1], allowed[i] - allowed[i - 1]) << "request " << i + 1;
    EXPECT_TRUE(graph.repliesFailing());
    EXPECT_TRUE(graph.relationships().isEmpty());

    // "Sync now" in the canvas: one request at once, back-off or not, and the window says the answer can't be read.
    ASSERT_TRUE(graph.nextAskAfterFailures());
    const int before = sent();
    auto* sync = canvas->findChild<QAbstractButton*>(QStringLiteral("rail.sync"));
    ASSERT_NE(sync, nullptr);
    step([&] { ASSERT_TRUE(clickInWindow(sync)); });
    EXPECT_EQ(sent(), before + 1);
    const auto* outOfDate = canvas->rightPanelSlot()->sourcesSummary()->findChild<OVLabel*>(
        QStringLiteral("sourcesSummary.outOfDate"));
    ASSERT_NE(outOfDate, nullptr);
    EXPECT_EQ(outOfDate->text(), QStringLiteral("Nembry's answers can't be read, so this may be out of date"));
    step([&] { models.scheduler->advance(1s); });
    EXPECT_EQ(sent(), before + 1) << "the back-off holds again after the sync's answer";
}

// A server that answers 429 with a Retry-After longer than the back-off is asked again only after it, however often
// the panel opens meanwhile; nothing is said of the rows.
TEST_F(GraphBackOff, ARefusalForNowIsWaitedOutFromAnywhere)
{
    server.setHandler("GET", kRoute, [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::text(429, "{}", "application/json").withHeader("Retry-After", "60");
    });
    for (qint64 second = 0; second < 60; ++second) {
        if (second % 10 == 0) {
            step([&] { panel.showPanel(); });
            panel.panelWindow()->hide();
        }
        step([&] { models.scheduler->advance(1s); });
    }
    EXPECT_EQ(sentAt, (QList<qint64>{0, 60}));
    EXPECT_FALSE(graph.repliesFailing());
    EXPECT_FALSE(graph.repliesUnanswered());
}

// Three people, and the co-channel answers the test scripts in order, on a real HTTP server; the live graph model of a
// signed-in client over it and the canvas window, on one fake timeline.
class CoChannelBackOff : public ::testing::Test {
protected:
    using Reply = FakeHttpServer::Reply;

    void SetUp() override
    {
        server.setHandler("GET", kRoute, [](const FakeHttpServer::Request&) {
            QJsonArray rows;
            for (const QString& id : kPeople) {
                Relationship person;
                person.peer_id = id;
                person.display_name = id;
                person.channel = QStringLiteral("imessage");
                rows.append(person.encode());
            }
            return Reply::json(200, QJsonObject{{"count", rows.size()}, {"relationships", rows}});
        });
        server.setHandler("GET", kCoChannelsRoute, [this](const FakeHttpServer::Request&) {
            const qsizetype answer = std::min(coChannelsSentAt.size(), coChannelAnswers.size() - 1);
            coChannelsSentAt.append(kNow.secsTo(models.clock->now()));
            return coChannelAnswers.at(answer);
        });
        CanvasWindowView::Models wiring = inert.models();
        wiring.graph = &graph;
        wiring.clock = models.clock;
        wiring.scheduler = models.scheduler;
        inert.makeReady();
        canvas = std::make_unique<CanvasWindowView>(wiring);
        canvas->resize(1280, 780);
        canvas->show();
        ASSERT_TRUE(waitUntil([&] { return graph.people().size() == kPeople.size(); }));
    }

    // Pins `peer` with a click on their dot, through the window.
    void pin(const QString& peer)
    {
        CanvasFieldView* field = canvas->fieldSlot();
        std::optional<QPoint> at;
        ASSERT_TRUE(waitUntil([&] {
            field->repaint();
            at = dotOf(*field, peer);
            return at.has_value();
        })) << peer.toStdString();
        QTest::mouseClick(canvas->windowHandle(), Qt::LeftButton, {}, field->mapTo(canvas.get(), *at));
    }

    void sync()
    {
        auto* button = canvas->findChild<QAbstractButton*>(QStringLiteral("rail.sync"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(clickInWindow(button));
    }

    // Until what went out has landed, and what its answer set off has run.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !graph.isLoadingCoChannels() && !graph.requestUnderWay(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // One second on; what went out in it has landed within it.
    void tick()
    {
        ASSERT_NO_FATAL_FAILURE(settle());
        models.scheduler->advance(1s);
        ASSERT_NO_FATAL_FAILURE(settle());
    }

    static inline const QByteArray kCoChannelsRoute = "/api/v1/relationships/co_channels";
    static inline const QStringList kPeople{"ada", "ben", "cy"};
    FakeHttpServer server;
    FakeMenuBarModels models{kNow, server.baseURL(), true};
    QTemporaryDir cache;
    GraphViewModel graph{GraphViewModel::fetchRelationshipsThrough(*models.engine),
                         GraphViewModel::fetchCoChannelsThrough(*models.engine),
                         cache.path(),
                         [] { return loadSessionSnapshot(); },
                         models.clock,
                         models.scheduler};
    FakeCanvasWindowModels inert;
    std::unique_ptr<CanvasWindowView> canvas;
    QList<Reply> coChannelAnswers;
    QList<qint64> coChannelsSentAt; // seconds after the start
};

// The co-channel graph (up to 270,000 edges) is downloaded again after a failure only when the back-off allows: pins
// of one person after another every 2 s and a "Sync now" every 7 s wait out 5 s after a broken answer, then 10 s,
// then the minute a 429 asks for; the loads they asked for make one once it ends, and after a good answer a sync
// loads at once again.
TEST_F(CoChannelBackOff, PinsAndSyncsWaitOutAFailedLoadAndItsRetryAfter)
{
    const Reply broken = Reply::text(500, "<html>Bad gateway</html>", "text/html");
    coChannelAnswers = {broken, broken, Reply::json(429, QJsonObject{}).withHeader("Retry-After", "60"),
                        Reply::json(200, QJsonObject{{"edges", QJsonArray{QJsonObject{
                                                                   {"peer_a", "ada"},
                                                                   {"peer_b", "ben"},
                                                                   {"shared_channels", 2},
                                                               }}}})};
    for (qint64 second = 0; second <= 80; ++second) {
        if (second % 2 == 0) {
            ASSERT_NO_FATAL_FAILURE(pin(kPeople.at((second / 2) % kPeople.size())));
        }
        if (second % 7 == 3) {
            ASSERT_NO_FATAL_FAILURE(sync());
        }
        ASSERT_NO_FATAL_FAILURE(tick());
    }
    // The first pin takes the second of its click (a click is told from a double click first): 1 s, then 5 s after a
    // broken answer, 10 s after the second, the 429's minute after the third; the sync after a good one at once.
    EXPECT_EQ(coChannelsSentAt, (QList<qint64>{1, 6, 16, 76, 80}));
    EXPECT_EQ(graph.coChannelNeighbors().value(QStringLiteral("ada")),
              (QList<CoChannelNeighbor>{{QStringLiteral("ben"), 2}}));
    EXPECT_EQ(inert.state.pinnedPersonId(), kPeople.at(1)) << "the last pin";
}

} // namespace
} // namespace orvane
