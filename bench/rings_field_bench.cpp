// One frame of the rings field: the frame builder plus its painting into a 1280 × 780 image with the
// software raster engine, ambient motion on, for nobody (the chrome alone), 300 and 2,000 people, on one pinned CPU.
// Goal: a median of at most 8 ms per frame for 2,000 people (half a 60-Hz frame). The counter median_ms is that median
// in wall time, median_cpu_ms the same in the thread's CPU time (what other processes on the CPU cannot
// inflate).
#include "BenchMain.h"
#include "RingsBenchPeople.h"
#include "canvas/field/FieldPainter.h"
#include "canvas/field/RingsField.h"
#include "uikit/OVFonts.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace orvane;
using orvane::bench::median;
using orvane::bench::ringsBenchPeople;

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

void BM_RingsFieldFrame(benchmark::State& state)
{
    FieldInputs inputs;
    inputs.setRelationships(ringsBenchPeople(static_cast<int>(state.range(0)), kNow));
    FieldState field;
    field.motion.sync(inputs.relationships());
    const FontTextMeasurer measurer;
    FieldPainter fieldPainter;
    QImage image(1280, 780, QImage::Format_ARGB32_Premultiplied);
    const QSizeF size(image.size());

    QDateTime now = kNow;
    // The first frame rebuilds the lens classes; it is not a steady frame.
    drawField(inputs, field, now, size, measurer);
    std::vector<double> wall;
    std::vector<double> cpu;
    for (auto _ : state) {
        now = now.addMSecs(16);
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = threadCpuMs();
        const FieldFrame frame = drawField(inputs, field, now, size, measurer);
        QPainter painter(&image);
        fieldPainter.paint(painter, frame, Appearance::light);
        painter.end();
        cpu.push_back(threadCpuMs() - startCpu);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["median_ms"] = median(wall);
    state.counters["median_cpu_ms"] = median(std::move(cpu));
}

} // namespace

BENCHMARK(BM_RingsFieldFrame)->Arg(0)->Arg(300)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv)
{
    // One CPU, as a busy desktop gives the field.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof(one), &one);

    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    registerBundledFonts();
    return orvane::bench::runBenchmarks(argc, argv);
}
