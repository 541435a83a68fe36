// Drives one offscreen rings field with live timers for bench/rings_field_cpu.sh and prints the process's
// CPU seconds per wall-clock second, and the frames painted, over the measured span.
//
//   rings_field_cpu_probe [--people N] [--seconds S] [--ambient on|off]
//
// With ambient motion off the span starts once the field has gone idle.

#include "canvas/field/CanvasFieldView.h"
#include "foundation/defaults/Defaults.h"

#include "BenchMain.h"
#include "FakeAccessibility.h"
#include "RingsBenchPeople.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace orvane;
using orvane::bench::processCpuSeconds;
using orvane::bench::runFor;

namespace {

// Counts the paints that reach the field.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    orvane::bench::offscreenUnlessSet();
    int people = 1000;
    double seconds = 10;
    bool ambient = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--people")
            people = std::atoi(argv[i + 1]);
        else if (flag == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (flag == "--ambient")
            ambient = std::strcmp(argv[i + 1], "off") != 0;
    }
    QApplication app(argc, argv);

    CanvasFieldView::Services services = CanvasFieldView::Services::live();
    services.defaults = Defaults::inMemory();
    services.defaults->setBool(QString::fromLatin1(kAmbientMotionDefaultsKey), ambient);
    // The desktop's own setting must not decide the measurement.
    services.accessibility = std::make_shared<FakeAccessibility>();
    CanvasFieldView field(services);
    field.setRelationships(orvane::bench::ringsBenchPeople(people, QDateTime::currentDateTimeUtc()));
    field.resize(1280, 780);
    field.show();
    QApplication::setActiveWindow(&field);
    runFor(0.5);
    if (!field.isActiveWindow()) {
        std::fprintf(stderr, "rings_field_cpu_probe: the field's window did not become active\n");
        return 1;
    }
    if (!ambient) {
        QElapsedTimer waited;
        waited.start();
        while (!field.idle() && waited.elapsed() < 10'000)
            runFor(0.1);
        if (!field.idle()) {
            std::fprintf(stderr, "rings_field_cpu_probe: the field did not go idle\n");
            return 1;
        }
    }

    PaintCounter counter;
    field.installEventFilter(&counter);
    QElapsedTimer wall;
    const double cpuBefore = processCpuSeconds();
    wall.start();
    runFor(seconds);
    const double cpu = processCpuSeconds() - cpuBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    std::printf("people=%d ambient=%s seconds=%.2f cpu_per_second=%.4f frames=%d animating=%d\n", people,
                ambient ? "on" : "off", elapsed, cpu / elapsed, counter.paints, field.isAnimating() ? 1 : 0);
    return 0;
}
