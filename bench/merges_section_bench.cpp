// The People page's merges card, offscreen, in a scroll area the size of the settings page: 200 name suggestions,
// 200 pending merges, 200 linked people (expanded) and 200 dismissed suggestions. Measured: from constructing the
// card to its first paint with every list drawn, and a Refresh whose replies replace every row, from the press to
// the paint. Goal: each under 100 ms. The lists answer at once, so only the card's own work is measured.

#include "settings/MergesSection.h"
#include "uikit/OVButtonStyles.h"

#include "BenchMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

constexpr int kRows = 200;

// Every list with 200 entries whose ids carry `round`, so each round replaces every row.
struct Server {
    int round = 0;

    // In round 2, kind "ns" and index 7 give "ns-2-7". The kind must not contain a place marker
    // such as %2, since the later arg() calls would fill it in.
    QString id(const char* kind, int i) const
    {
        return QStringLiteral("%1-%2-%3").arg(QLatin1String(kind)).arg(round).arg(i);
    }

    MergesSectionModel::Deps deps()
    {
        MergesSectionModel::Deps d;
        d.currentAccount = [] { return std::optional<QString>(QStringLiteral("user-1")); };
        d.fetchNameSuggestions = [this](auto reply) {
            QList<NameSuggestion> out;
            for (int i = 0; i < kRows; ++i) {
                const NameSuggestion suggestion{id("ns", i), id("person", i),
                                                QStringLiteral("+1 415 555 %1").arg(1000 + i),
                                                QStringLiteral("Grace Lee %1").arg(i),
                                                QStringLiteral("Signs her texts the same way")};
                out.append(suggestion);
            }
            reply(out);
        };
        d.fetchPendingMerges = [this](auto reply) {
            QList<PendingMerge> out;
            for (int i = 0; i < kRows; ++i) {
                PendingMerge m;
                m.id = id("merge", i);
                m.person_a.name = QStringLiteral("Ada Okafor %1").arg(i);
                m.person_b.name = QStringLiteral("Ada O. (sms_%1)").arg(i);
                // Counting from 1000 keeps the last part at four digits, 1000 to 1199, so the
                // numbers are equally long and distinct within a list.
                m.person_b.identifier = QStringLiteral("+1415555%1").arg(1000 + i);
                m.reason = QStringLiteral("Same first name and a shared climbing group");
                m.status = QStringLiteral("pending");
                out.append(m);
            }
            reply(out);
        };
        d.fetchPersons = [this](auto reply) {
            QList<PersonInfo> out;
            for (int i = 0; i < kRows; ++i) {
                PersonInfo p;
                p.id = id("peer", i);
                p.name = QStringLiteral("Person %1 %2").arg(round).arg(i);
                p.identifiers = {{QStringLiteral("gmail"), QStringLiteral("p%1.%2@example.com").arg(round).arg(i),
                                  QStringLiteral("email")},
                                 {QStringLiteral("whatsapp"), QStringLiteral("+1415555%1").arg(1000 + i),
                                  QStringLiteral("phone")}};
                out.append(p);
            }
            reply(out);
        };
        // The paging arguments are ignored: whatever is asked for, the same 200 rows come back
        // with word that more follow.
        d.fetchMerges = [this](const QString&, int, int, auto reply) {
            MergesListResponse page;
            for (int i = 0; i < kRows; ++i) {
                MergeStatusEntry e;
                e.id = id("dismissed", i);
                e.person_a.name = QStringLiteral("Mom %1").arg(i);
                e.person_b.name = QStringLiteral("Mo %1").arg(i);
                e.status = QStringLiteral("dismissed");
                page.merges.append(e);
            }
            page.has_more = true;
            reply(page);
        };
        // These do nothing and never reply; the benchmarks press only Refresh, so they just have
        // to be callable.
        d.acceptMerge = [](const QString&, bool, auto) {};
        d.reconsiderMerge = [](const QString&, auto) {};
        d.acceptNameSuggestion = [](const QString&, bool, auto) {};
        d.refreshGraph = [] {};
        return d;
    }
};

bool allLoaded(const MergesSectionModel& m)
{
    return m.namesLoad() == MergeListLoad::loaded && m.pendingLoad() == MergeListLoad::loaded
           && m.linkedLoad() == MergeListLoad::loaded && m.dismissedLoad() == MergeListLoad::loaded;
}

// Runs the loop until every list is loaded and the card has drawn them: its refresh, the layout, the paint of
// the window that holds it.
void untilDrawn(MergesSection& section, QWidget& top, bench::PaintWatch& watch)
{
    while (!allLoaded(section.model()))
        QApplication::processEvents();
    // One turn of the loop lets queued refresh and layout work run before the flag is cleared.
    // Without it, a paint from before the new rows were in place could end the wait too early.
    QApplication::processEvents();
    watch.painted = false;
    // Asks for a repaint outright, so the loop below ends even if the window was already painted
    // and nothing else is due.
    top.update();
    while (!watch.painted)
        QApplication::processEvents();
}

struct Page {
    // The scroll area owns the card once setWidget() has taken it, so section is a plain pointer
    // that must not be deleted here.
    QScrollArea area;
    MergesSection* section = nullptr;
    bench::PaintWatch watch;

    Page()
    {
        area.resize(530, 560);
        area.setWidgetResizable(true);
    }

    void build(Server& server)
    {
        section = new MergesSection(server.deps(), [](const QString&, auto) {});
        // Done before the card is shown, so the linked people's rows are part of the first paint
        // that is measured.
        section->model().expandLinked();
        area.viewport()->installEventFilter(&watch);
        area.setWidget(section);
        area.show();
    }
};

void BM_ConstructionToFirstPaint(benchmark::State& state)
{
    Server server;
    for (auto _ : state) {
        Page page;
        QElapsedTimer timer;
        timer.start();
        page.build(server);
        untilDrawn(*page.section, page.area, page.watch);
        // Manual time is given in seconds: 42,000,000 ns becomes 0.042 and is printed as 42 ms.
        // The page is destroyed after this line, so tearing it down isn't counted.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ConstructionToFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_RefreshReplacingEveryRow(benchmark::State& state)
{
    Server server;
    Page page;
    // The first build and paint happen outside the loop, leaving only refreshes of a card already
    // on screen to be timed.
    page.build(server);
    untilDrawn(*page.section, page.area, page.watch);
    for (auto _ : state) {
        // Raised before the click, so the replies carry new ids: "merge-0-5" becomes "merge-1-5"
        // and no row can be matched to an old one.
        ++server.round;
        QElapsedTimer timer;
        timer.start();
        page.section->shown().refresh->click();
        untilDrawn(*page.section, page.area, page.watch);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RefreshReplacingEveryRow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which chooses its platform plugin while it is being
    // constructed.
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
