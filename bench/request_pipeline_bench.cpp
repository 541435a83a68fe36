// The request pipeline against a bare GET of the same reply, both on loopback in this process.
// The pipeline reads the session file several times per call (entry, expiry, guards, bearer,
// delivery); that is the overhead measured here. A second pair times a large typed reply: how long
// the GUI thread is busy per reply, now that the body is decoded on a worker.
#include "commerce/CommerceCards.h"
#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"
#include "session/ReplyDecoding.h"

#include "BenchMain.h"
#include "FakeHttpServer.h"
#include "JwtBuilder.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace orvane;
using orvane::bench::median;

namespace {

struct World {
    TempHome home;
    FakeHttpServer server;
    EngineClient client{server.baseURL()};
    QNetworkAccessManager bare;

    World()
    {
        const QString token = JwtBuilder()
                                  .iss("https://auth.nembry.example/auth/v1")
                                  .sub("0f8fad5b-d9cb-469f-a165-70867728950e")
                                  .exp(QDateTime::currentSecsSinceEpoch() + 86400)
                                  .token();
        if (!AuthSessionStore::standard().saveSignIn(token, "refresh", std::nullopt))
            std::abort();
        server.setHandler("GET", "/health", [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}, {"agent", "up"}});
        });
    }

    void bareGet()
    {
        QNetworkRequest request(server.url("/health"));
        QNetworkReply* reply = bare.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        benchmark::DoNotOptimize(QJsonDocument::fromJson(reply->readAll()));
        reply->deleteLater();
    }

    void pipelineGet()
    {
        QEventLoop loop;
        bool ok = false;
        client.requestJSON("GET", "/health", std::nullopt, RequestTimeout::s3, true, {},
                           [&](RequestOutcome<QJsonObject> outcome) {
                               ok = outcome.has_value();
                               loop.quit();
                           });
        loop.exec();
        if (!ok)
            std::abort();
    }
};

double processCpuNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// A server on a thread of its own, so the GUI thread's time is the client's alone.
class ServerThread {
public:
    ServerThread()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        run([this] { m_server = new FakeHttpServer; });
    }
    ~ServerThread()
    {
        run([this] { delete m_server; });
        run([this] { m_anchor.moveToThread(QCoreApplication::instance()->thread()); });
        m_thread.quit();
        m_thread.wait();
    }
    // Runs `fn` on the server's thread and waits for it.
    void run(const std::function<void()>& fn)
    {
        QMetaObject::invokeMethod(&m_anchor, fn, Qt::BlockingQueuedConnection);
    }
    FakeHttpServer& server() { return *m_server; }

private:
    QThread m_thread;
    QObject m_anchor;
    FakeHttpServer* m_server = nullptr;
};

// 10,000 restock cards of about 500 bytes each: a 5 MB reply.
QByteArray largeRestockReply()
{
    RestockPollResponse reply;
    reply.created = 1767225600;
    for (int i = 0; i < 10000; ++i) {
        const QString n = QString::number(i);
        RestockCard card;
        card.suggestionId = QStringLiteral("rs-4f1c9a2e-") + n.rightJustified(12, QLatin1Char('0'));
        card.groupId = QStringLiteral("grp-household-") + QString::number(i % 40);
        card.text = QStringLiteral("Oat milk is due again (card ") + n + QStringLiteral(").");
        card.productKey = QStringLiteral("oatly-oat-drink-barista-1l-") + n;
        card.productName = QStringLiteral("Oatly Oat Drink Barista 1 L, 6 pack");
        card.brand = QStringLiteral("Oatly");
        card.merchantDomain = QStringLiteral("groceries.example.com");
        card.price = 14.94 + i % 7;
        card.currency = QStringLiteral("USD");
        card.priceSource = QStringLiteral("last_order");
        card.url = QStringLiteral("https://groceries.example.com/p/oatly-barista-1l-6pk?i=") + n;
        card.dueScore = 0.87;
        card.daysOverdue = 2.5;
        card.expectedIntervalDays = 10.0;
        card.createdAtMs = 1767225600000 + i;
        reply.cards.append(card);
    }
    return QJsonDocument(reply.encode()).toJson(QJsonDocument::Compact);
}

double threadCpuNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

struct LargeWorld {
    ServerThread serverThread;
    EngineClient client{serverThread.server().baseURL()};
    QNetworkAccessManager bare;
    qsizetype bodyBytes = 0;

    LargeWorld()
    {
        const QByteArray body = largeRestockReply();
        bodyBytes = body.size();
        serverThread.run([this, body] {
            serverThread.server().setHandler("GET", "/api/v1/commerce/restock/poll",
                                             [body](const FakeHttpServer::Request&) {
                                                 return FakeHttpServer::Reply::text(200, body, "application/json");
                                             });
        });
    }

    // The pipeline's typed GET; the decode runs on a worker. The caller keeps the cards.
    void typedGet(RestockPollResponse& kept)
    {
        QEventLoop loop;
        bool ok = false;
        client.request<RestockPollResponse>("GET", "/commerce/restock/poll", std::nullopt, RequestTimeout::s30, true,
                                            {}, [&](RequestOutcome<RestockPollResponse> outcome) {
                                                ok = outcome.has_value();
                                                if (ok)
                                                    kept = std::move(*outcome);
                                                loop.quit();
                                            });
        loop.exec();
        if (!ok || kept.cards.size() != 10000)
            std::abort();
    }

    // For comparison: the same reply fetched bare and decoded on the GUI thread.
    void bareGetDecodedHere(RestockPollResponse& kept)
    {
        QNetworkRequest request(QUrl(client.baseURL() + "/api/v1/commerce/restock/poll"));
        QNetworkReply* reply = bare.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        auto decoded = ReplyDecoder<RestockPollResponse>::decode(reply->readAll());
        reply->deleteLater();
        if (!decoded || decoded->cards.size() != 10000)
            std::abort();
        kept = std::move(*decoded);
    }
};

LargeWorld* largeWorld = nullptr;

// Per reply, medians: "gui_cpu_ms", the GUI thread's CPU time from the call until the completion has
// run (the event loop's own work included); "wall_ms", the whole time; "drop_ms", the GUI thread's
// time to free the 10,000 cards once the caller lets them go, whoever decoded them.
void timeLargeReplies(benchmark::State& state, void (LargeWorld::*get)(RestockPollResponse&))
{
    std::vector<double> gui, wall, drop;
    for (auto _ : state) {
        auto kept = std::make_unique<RestockPollResponse>();
        QElapsedTimer t;
        double c = threadCpuNs();
        t.start();
        (largeWorld->*get)(*kept);
        wall.push_back(t.nsecsElapsed() / 1e6);
        gui.push_back((threadCpuNs() - c) / 1e6);
        c = threadCpuNs();
        kept.reset();
        drop.push_back((threadCpuNs() - c) / 1e6);
    }
    state.counters["gui_cpu_ms"] = median(gui);
    state.counters["wall_ms"] = median(wall);
    state.counters["drop_ms"] = median(drop);
    state.counters["body_MB"] = largeWorld->bodyBytes / 1e6;
}

void BM_LargeTypedGet(benchmark::State& state)
{
    timeLargeReplies(state, &LargeWorld::typedGet);
}
BENCHMARK(BM_LargeTypedGet)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LargeBareGetDecodedOnGuiThread(benchmark::State& state)
{
    timeLargeReplies(state, &LargeWorld::bareGetDecodedHere);
}
BENCHMARK(BM_LargeBareGetDecodedOnGuiThread)->Unit(benchmark::kMillisecond)->MinTime(3.0);

World* world = nullptr;

void BM_BareGet(benchmark::State& state)
{
    for (auto _ : state)
        world->bareGet();
}
BENCHMARK(BM_BareGet)->Unit(benchmark::kMicrosecond);

void BM_PipelineGet(benchmark::State& state)
{
    for (auto _ : state)
        world->pipelineGet();
}
BENCHMARK(BM_PipelineGet)->Unit(benchmark::kMicrosecond);

// Both roads in alternating batches of one run, so machine noise hits them alike. "ratio" is the
// median pipeline batch over the median bare batch (wall time); "cpu_ratio" the same in CPU time of
// the whole process (client, network thread and server), which a busy machine disturbs less.
void BM_PipelineOverheadRatio(benchmark::State& state)
{
    constexpr int kBatch = 20;
    std::vector<double> bareWall, pipeWall, bareCpu, pipeCpu;
    for (auto _ : state) {
        QElapsedTimer t;
        double c = processCpuNs();
        t.start();
        for (int i = 0; i < kBatch; ++i)
            world->bareGet();
        bareWall.push_back(t.nsecsElapsed() / 1000.0 / kBatch);
        bareCpu.push_back((processCpuNs() - c) / 1000.0 / kBatch);
        c = processCpuNs();
        t.restart();
        for (int i = 0; i < kBatch; ++i)
            world->pipelineGet();
        pipeWall.push_back(t.nsecsElapsed() / 1000.0 / kBatch);
        pipeCpu.push_back((processCpuNs() - c) / 1000.0 / kBatch);
    }
    state.counters["bare_us"] = median(bareWall);
    state.counters["pipeline_us"] = median(pipeWall);
    state.counters["ratio"] = median(pipeWall) / median(bareWall);
    state.counters["bare_cpu_us"] = median(bareCpu);
    state.counters["pipeline_cpu_us"] = median(pipeCpu);
    state.counters["cpu_ratio"] = median(pipeCpu) / median(bareCpu);
}
BENCHMARK(BM_PipelineOverheadRatio)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Debug lines are not kept by default, as in the system log; printing them would time the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvane.API.debug=false"));
    World w;
    world = &w;
    LargeWorld large;
    largeWorld = &large;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fprintf(stderr, "connections accepted: %d\n", w.server.connectionsAccepted());
    world = nullptr;
    largeWorld = nullptr;
    return 0;
}
