// The login-code watcher scans every second on the GUI thread: one pass over 100 offer files and 100 used-code
// records, half of each stale, and one over empty folders. Goals: a median under 10 ms and under 0.5 ms.
#include "foundation/defaults/Defaults.h"
#include "sources/OtpOfferWatcher.h"

#include "BenchMain.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdlib>

using namespace orvane;

namespace {

// Times one watcher's scan() over real temporary folders, with its clock, scheduler, defaults and
// notification centre replaced by fakes or in-memory ones. Setup owns those and the folders.
// scanPasses refills the folders while the timer is paused, times the scan alone, then turns the
// event loop and checks what is left on disk. The two benchmarks share that loop and differ only
// in whether fill() runs.
const QString kUser = QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8");

// Aborts on a failed open or a short write, so no pass is timed over an incomplete set of records.
void write(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// The watcher is declared last and so destroyed first, before the two folders it scans are removed
// from disk.
struct Setup {
    QTemporaryDir config;
    QTemporaryDir usedCodes;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeUserNotificationCenter> center = std::make_shared<FakeUserNotificationCenter>();
    std::unique_ptr<OtpOfferWatcher> watcher;

    Setup()
    {
        // write() creates no folders, so this one has to exist before fill(). The used-code
        // records go straight into the root of their own temporary folder.
        if (!QDir(config.path()).mkdir(QStringLiteral("otp_offers")))
            std::abort();
        // Both keys end in the id that signedInUser returns below, so the switches are set for the
        // user the watcher is told about.
        defaults->setBool(QStringLiteral("shoppingAgentEnabled:") + kUser, true);
        defaults->setBool(QStringLiteral("otpRelayExplained:") + kUser, true);
        center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
        OtpOfferWatcher::Dependencies deps;
        deps.scheduler = std::make_shared<FakeScheduler>(clock);
        deps.clock = clock;
        // The callbacks capture copies of the shared pointers and paths, not the Setup, so they
        // stay valid for as long as the watcher holds them.
        deps.defaults = [d = defaults] { return d; };
        deps.configDirectory = [path = config.path()] { return path; };
        deps.usedCodeDirectory = [path = usedCodes.path()] { return path; };
        deps.signedInUser = [] { return std::optional<QString>(kUser); };
        deps.isQASidecar = [] { return false; };
        deps.bundleIdentifier = [] { return std::optional<QString>(QStringLiteral("com.orvane.nembry")); };
        deps.bundlePath = [] { return QStringLiteral("/opt/Nembry.app"); };
        deps.notificationCenter = [c = center] { return c; };
        watcher = std::make_unique<OtpOfferWatcher>(deps);
    }

    // 100 offers and 100 used-code records; every second one expired or too old to announce. The valid offers
    // the last pass kept go first, so every pass meets the same 100 files rather than a folder that grows.
    void fill()
    {
        QDir offers(config.filePath(QStringLiteral("otp_offers")));
        for (const QString& name : offers.entryList(QDir::Files))
            if (!offers.remove(name))
                std::abort();
        // Ages are counted from the fake clock, the same one scanPasses reads for scan();
        // wall-clock times would not line up with it.
        const double now = clock->nowSeconds();
        for (int i = 0; i < 100; ++i) {
            // The watcher lives through all the passes, so new ids give it jobs it has not met
            // before.
            const QString job = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // An odd i expires 60 s ahead and an even i 60 s ago: offer 0 is stale, offer 1 valid.
            // That makes 50 of each, the number scanPasses expects to find afterwards.
            write(config.filePath(QStringLiteral("otp_offers/") + job + QStringLiteral(".json")),
                  {{"job_id", job},
                   {"user_id", kUser},
                   {"sender", "Acme"},
                   {"merchant", "Acme Outfitters"},
                   {"masked_code", QStringLiteral("••42")},
                   {"expires_at", now + (i % 2 ? 60 : -60)}});
            const QString used = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // Here an odd i was used 10 s ago and an even i an hour ago. The ids are new, so no
            // record belongs to one of the offers.
            write(usedCodes.filePath(used + QStringLiteral(".json")), {{"job_id", used},
                                                                       {"merchant_origin", "https://acme.example"},
                                                                       {"used_at", now - (i % 2 ? 10 : 3600)}});
        }
    }
};

void scanPasses(benchmark::State& state, bool withFiles)
{
    Setup setup;
    for (auto _ : state) {
        state.PauseTiming();
        if (withFiles)
            setup.fill();
        state.ResumeTiming();

        setup.watcher->scan(setup.clock->nowSeconds(), setup.usedCodes.path());

        state.PauseTiming();
        // The centre's answers, outside the pass, as the event loop would run them after it.
        QCoreApplication::processEvents();
        // A second turn lets work queued during the first run before the folders are checked.
        QCoreApplication::processEvents();
        // Fresh and stale records alike must be gone after a scan, and the empty run must not have
        // created one.
        if (!QDir(setup.usedCodes.path()).isEmpty())
            state.SkipWithError("the scan left used-code records");
        if (withFiles && QDir(setup.config.filePath(QStringLiteral("otp_offers"))).entryList(QDir::Files).size() != 50)
            state.SkipWithError("the scan did not keep the 50 valid offers");
        // PauseTiming needs a running timer, and the next turn begins by pausing it.
        state.ResumeTiming();
    }
}

void BM_ScanWithFiles(benchmark::State& state)
{
    scanPasses(state, true);
}
// Real time includes waiting for the disk, which CPU time would leave out. The median to hold
// against the goal is among the aggregates.
BENCHMARK(BM_ScanWithFiles)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_ScanEmptyFolders(benchmark::State& state)
{
    scanPasses(state, false);
}
BENCHMARK(BM_ScanEmptyFolders)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
