// The account export of about 100 MB from the real engine: wall time, the growth of this process's peak
// memory across download, check and replacement, and the longest stretch the GUI thread was held.
// The file handler's own work (check, then the move into place on the same and on another filesystem) is
// timed on its own as well.
#include "engine/AccountExport.h"
#include "engine/EngineClient.h"
#include "foundation/files/AtomicFile.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"

#include "PeakMemory.h"
#include "TempHome.h"
#include "standins/engine/EngineTestKit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace orvane;
using orvane::bench::resetPeak;
using orvane::bench::statusValue;

namespace {

constexpr int kRecords = 100'000;
constexpr int kRecordPadding = 1'000; // bytes of text per record: about 100 MB in all

struct World {
    TempHome home;
    QTemporaryDir data;
    QTemporaryDir target;
    engine::test::EngineProcess engine;
    std::unique_ptr<EngineClient> client;

    bool start()
    {
        engine::test::HttpClient http;
        if (!engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"})
            || !engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("bench@example.com")))
            return false;
        const auto userID = jwtSubject(loadSessionSnapshot().value().accessToken);
        if (!userID || !fill(*userID))
            return false;
        client = std::make_unique<EngineClient>(engine.baseURL());
        return true;
    }

    // Relationship records straight into the running engine's database (WAL lets both write).
    bool fill(const QString& userID)
    {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
            db.setDatabaseName(data.filePath("engine.sqlite"));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            if (db.open() && db.transaction()) {
                QSqlQuery q(db);
                q.prepare(
                    QStringLiteral("INSERT INTO relationships (user_id, peer_id, channel, msg_count_lifetime, record)"
                                   " VALUES (?, ?, 'imessage', ?, ?)"));
                const QString padding(kRecordPadding, u'x');
                ok = true;
                for (int i = 0; i < kRecords && ok; ++i) {
                    const QString peer = QStringLiteral("peer-%1").arg(i);
                    q.addBindValue(userID);
                    q.addBindValue(peer);
                    q.addBindValue(i);
                    q.addBindValue(
                        QStringLiteral(R"({"peer_id":"%1","channel":"imessage","msg_count_lifetime":%2,"note":"%3"})")
                            .arg(peer)
                            .arg(i)
                            .arg(padding));
                    ok = q.exec();
                }
                ok = ok && db.commit();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
        return ok;
    }
};

World* world = nullptr;

// Ticks every millisecond while `work` runs the event loop: the longest gap between ticks is the longest
// the GUI thread was held (or the process was not scheduled).
qint64 longestTickGap(const std::function<void(QEventLoop&)>& work)
{
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();
    QEventLoop loop;
    work(loop);
    loop.exec();
    return longest;
}

void BM_Export(benchmark::State& state)
{
    const QString destination = world->target.filePath("export.zip");
    qint64 growthKiB = 0;
    qint64 longestHoldMs = 0;
    qint64 idleGapMs = 0;
    for (auto _ : state) {
        // The same measure over a second of doing nothing: what a loaded machine adds on its own.
        state.PauseTiming();
        idleGapMs = std::max(
            idleGapMs, longestTickGap([](QEventLoop& loop) { QTimer::singleShot(1000, &loop, &QEventLoop::quit); }));
        state.ResumeTiming();

        resetPeak();
        const qint64 before = statusValue("VmRSS:");
        bool ok = false;
        const qint64 longest = longestTickGap([&](QEventLoop& loop) {
            world->client->exportAccountData(destination, [&](RequestOutcome<void> outcome) {
                ok = outcome.has_value();
                loop.quit();
            });
        });
        if (!ok) {
            state.SkipWithError("export failed");
            return;
        }
        growthKiB = std::max(growthKiB, statusValue("VmHWM:") - before);
        longestHoldMs = std::max(longestHoldMs, longest);
    }
    state.counters["archive_MB"] = QFileInfo(destination).size() / 1e6;
    state.counters["peak_growth_MB"] = growthKiB / 1024.0;
    state.counters["longest_gui_hold_ms"] = static_cast<double>(longestHoldMs);
    state.counters["idle_gap_ms"] = static_cast<double>(idleGapMs);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the export's file handler does with a freshly downloaded archive of the same size.
void BM_FileHandler(benchmark::State& state)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/orvane-bench-XXXXXX"));
    const bool crossFilesystem = state.range(0) != 0;
    if (crossFilesystem && !elsewhere.isValid()) {
        state.SkipWithError("no /dev/shm");
        return;
    }
    const QString destination = (crossFilesystem ? elsewhere.path() : world->target.path())
                                + QStringLiteral("/handled.zip");
    QFile archive(world->target.filePath("export.zip"));
    if (!archive.open(QIODevice::ReadOnly)) {
        state.SkipWithError("run BM_Export first");
        return;
    }
    const QByteArray bytes = archive.readAll();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryFile downloaded;
        downloaded.setAutoRemove(true);
        if (!downloaded.open() || downloaded.write(bytes) != bytes.size() || !downloaded.flush()) {
            state.SkipWithError("cannot write the download");
            return;
        }
        state.ResumeTiming();
        if (!passesArchiveCheck(downloaded.fileName()) || !moveFileIntoPlace(downloaded.fileName(), destination)) {
            state.SkipWithError("handler failed");
            return;
        }
    }
}
BENCHMARK(BM_FileHandler)->ArgName("cross_filesystem")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvane.API.debug=false"));
    World w;
    if (!w.start()) {
        std::fprintf(stderr, "export_bench: the engine did not start or could not be filled\n");
        return 1;
    }
    world = &w;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world = nullptr;
    return 0;
}
