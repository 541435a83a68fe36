// The request pipeline against a bare GET of the same reply, both on loopback in this process.
// The pipeline reads the session file several times per call (entry, expiry, guards, bearer,
// delivery); that is the overhead measured here.
#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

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

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace orvane;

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

double processCpuNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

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
BENCHMARK(BM_PipelineOverheadRatio)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Debug lines are not kept by default, as in the system log; printing them would time the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvane.API.debug=false"));
    World w;
    world = &w;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fprintf(stderr, "connections accepted: %d\n", w.server.connectionsAccepted());
    world = nullptr;
    return 0;
}
