// A run-feature child printing 200 MB on standard output: how fast its output is captured (logs, tail,
// line capture), and how much this process's peak memory grows meanwhile. The tail and the line cap
// bound that growth whatever the child prints.
#include "agent/FeatureMigrationManager.h"

#include "BenchMain.h"
#include "BuildPaths.h"
#include "PeakMemory.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace orvane;

namespace {

constexpr qint64 kChunkBytes = 50'000'000; // the stand-in writes at most 64 MiB per step
// Four steps of 50,000,000 bytes make the 200 MB, each under the 64 MiB (67,108,864 bytes) limit.
constexpr int kChunks = 4;

void BM_FeatureRunCapture(benchmark::State& state)
{
    TempHome home;
    const QString scenario = home.filePath(QStringLiteral("scenario.json"));
    QJsonArray steps;
    for (int i = 0; i < kChunks; ++i)
        steps.append(QJsonObject{{"bulk_bytes", kChunkBytes}});
    // Comes after the bulk output, so the "completed" status checked below can only be seen once
    // the manager has got through all of it.
    steps.append(QJsonObject{{"line", QJsonObject{{"status", "completed"}}}});
    QFile file(scenario);
    if (!file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the scenario");
        return;
    }
    file.write(
        QJsonDocument(QJsonObject{{"commands", QJsonObject{{"run-feature", QJsonObject{{"steps", steps}}}}}}).toJson());
    // Closing flushes the file, so the child finds the whole scenario when it opens it.
    file.close();

    // Declared before the manager because the completion callback writes to it by reference.
    std::optional<QString> status;
    FeatureMigrationManager::Dependencies d;
    d.client.setFeatureMigrationStatus = [](const std::optional<QString>&) {};
    d.client.signedInUserID = [] { return std::optional<QString>(); };
    d.client.markFeatureComplete = [&status](const QString&, bool, const std::optional<QString>& reported,
                                             const std::optional<QString>&, const QMap<QString, QString>&,
                                             const std::optional<QString>&, std::function<void(bool)> done) {
        status = reported;
        done(true);
    };
    d.agentExecutableCandidates = [] {
        return QStringList{buildBundleDir() + QStringLiteral("/Contents/Resources/agent/orvane-agent")};
    };
    // The child learns of the scenario through its environment alone; the rest is inherited from
    // this process.
    d.processEnvironment = [scenario] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"), scenario);
        return environment;
    };
    d.logDirectory = home.filePath(QStringLiteral("logs"));
    FeatureMigrationManager manager(std::move(d));
    PendingFeature feature;
    feature.feature_key = QStringLiteral("contacts_sync_v1");

    qint64 growthKiB = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Cleared so that the previous run's "completed" can't pass for this one's.
        status.reset();
        // The peak is reset before the resident size is read, so the difference taken after the
        // run is this run's growth and not an earlier high.
        bench::resetPeak();
        const qint64 before = bench::statusValue("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        manager.runLocalFeature(feature, QStringLiteral("lease"), manager.sessionGeneration, [&loop] { loop.quit(); });
        loop.exec();
        // Covers the whole run, with starting the child and reporting completion as well as the
        // capture.
        seconds += timer.nsecsElapsed() / 1e9;
        growthKiB = std::max(growthKiB, bench::statusValue("VmHWM:") - before);
        // An empty optional differs from any string, so a run that never reported a status fails
        // here too.
        if (status != QLatin1String("completed")) {
            state.SkipWithError("the run did not complete");
            return;
        }
    }
    const double megabytes = double(kChunkBytes) * kChunks / 1e6;
    state.counters["output_MB"] = megabytes;
    // An average over all runs: three runs taking 1.5 s together give 200 * 3 / 1.5 = 400 MB/s.
    state.counters["capture_MB_per_s"] = megabytes * double(state.iterations()) / seconds;
    state.counters["peak_growth_MB"] = double(growthKiB) / 1024.0;
}
BENCHMARK(BM_FeatureRunCapture)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The event loop in the benchmark needs an application object, so it is made before any
    // benchmark runs.
    QCoreApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
