// A relationships reply of 180,000 people (about 66 MB, under the 64 MiB reply bound) from a real HTTP server on
// loopback, through the app's request pipeline, decoding, the graph model and the canvas window, offscreen, its window
// active: the time from the request to the first frame with the people, how many people the graph keeps (everyone up
// to its bound) and the rings lay out, the process's CPU in the 5 s after it (the dots drift), the time until the field
// comes to rest once no input comes, then its CPU over 5 s at rest, the resident memory at rest and the peak. Goals:
// first frame within 1 s (500 ms for a graph of 20,000 people or fewer), CPU at rest at most 2 % of a core, resident
// at most 300 MB. Prints one line per figure; the machine's load goes beside them.
//
//   huge_graph_bench [--people N] [--idle-seconds S]

#include "canvas/CanvasWindowView.h"
#include "canvas/field/CanvasFieldView.h"
#include "canvas/field/FieldMotion.h"
#include "engine/EngineClient.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "graph/GraphViewModel.h"
#include "session/AuthSessionStore.h"

#include "BenchMain.h"
#include "FakeCanvasWindowModels.h"
#include "FakeHttpServer.h"
#include "JwtBuilder.h"
#include "PeakMemory.h"
#include "TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace orvane;
using orvane::bench::processCpuSeconds;
using orvane::bench::runFor;

namespace {

// Turns the event loop until `done` or `limit` seconds have passed; false on the limit.
template <class F>
bool runUntil(F done, double limit)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limit * 1000)
            return false;
        runFor(0.005);
    }
    return true;
}

// The reply's bytes, written out by hand: a JSON library would take longer than the app to make them. One row a
// person, 370 bytes on average, so 180,000 stay under the reply bound: past the closest 10,000, most rows carry only
// what a row must (they land on ring 5), every sixteenth a name, a ring, a context and a last contact.
QByteArray relationshipsBody(int people)
{
    static const char* contexts[] = {"personal", "professional", "group", "family"};
    QByteArray body;
    body.reserve(qsizetype(people) * 380 + 64);
    body.append("{\"count\":").append(QByteArray::number(people)).append(",\"relationships\":[");
    for (int i = 0; i < people; ++i) {
        if (i > 0)
            body.append(',');
        body.append("{\"peer_id\":\"p").append(QByteArray::number(i)).append("\",");
        if (i < 10'000 || i % 16 == 0) {
            const int ring = 1 + (i % 97 == 0 ? 0 : i % 53 == 0 ? 1 : i % 11 == 0 ? 2 : i % 3 == 0 ? 3 : 4);
            const QDate last = QDate(2026, 5, 30).addDays(-(i % 730));
            body.append("\"display_name\":\"Person ")
                .append(QByteArray::number(i))
                .append("\",\"context\":\"")
                .append(contexts[i % 4])
                .append("\",\"last_interaction_ts\":\"")
                .append(last.toString(Qt::ISODate).toLatin1())
                .append("T10:00:00Z\",\"tier\":")
                .append(QByteArray::number(ring))
                .append(',');
        }
        body.append("\"channel\":\"sms\",\"is_dormant_strong\":false,\"is_group_context\":false,\"is_noise\":false,"
                    "\"msg_count_lifetime\":")
            .append(QByteArray::number(40 + i % 900))
            .append(",\"msg_count_30d\":")
            .append(QByteArray::number(i % 7))
            .append(
                ",\"msg_count_90d\":9,\"msg_count_365d\":9,\"outbound_count_lifetime\":9,\"inbound_count_lifetime\":9,"
                "\"distinct_active_days_lifetime\":9,\"lifetime_score\":")
            .append(QByteArray::number(people - i))
            .append(",\"user_muted\":false,\"user_hidden\":false,\"user_pinned\":false}");
    }
    body.append("]}");
    return body;
}

void signIn()
{
    JwtBuilder jwt;
    jwt.iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
        .sub(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))
        .exp(QDateTime::currentSecsSinceEpoch() + 3600);
    const AuthSessionStore store = AuthSessionStore::standard();
    if (!store.saveSignIn(jwt.token(), QStringLiteral("refresh-1"), loadSessionSnapshot())) {
        std::fprintf(stderr, "huge_graph_bench: could not write the session\n");
        std::exit(1);
    }
}

pid_t serverPid = 0;

void report(const char* name, double value, const char* unit, double goal = -1)
{
    if (goal < 0)
        std::printf("%-34s %9.3f %s\n", name, value, unit);
    else
        std::printf("%-34s %9.3f %s   goal <= %g %s\n", name, value, unit, goal, value <= goal ? "ok" : "MISSED");
}

// The server runs in a process of its own, so the figures are the app's alone: serves `body` on loopback and writes
// its port to `portOut`, until the bench ends it.
[[noreturn]] void serve(const QByteArray& body, int portOut, int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    FakeHttpServer server;
    server.setDefaultReply(FakeHttpServer::Reply::text(200, body, "application/json"));
    const quint16 port = server.port();
    if (::write(portOut, &port, sizeof port) != sizeof port)
        std::_Exit(1);
    ::close(portOut);
    app.exec();
    std::_Exit(0);
}

QString machineLoad()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? QString::fromLatin1(load.readAll().trimmed()) : QStringLiteral("?");
}

} // namespace

int main(int argc, char* argv[])
{
    orvane::bench::offscreenUnlessSet();
    int people = 180'000;
    double idleSeconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--people")
            people = std::atoi(argv[i + 1]);
        else if (flag == "--idle-seconds")
            idleSeconds = std::atof(argv[i + 1]);
    }
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 1;
    qint64 bodyBytes = 0;
    {
        const QByteArray body = relationshipsBody(people);
        bodyBytes = body.size();
        const pid_t child = ::fork();
        if (child < 0)
            return 1;
        if (child == 0) {
            ::close(pipeEnds[0]);
            serve(body, pipeEnds[1], argc, argv);
        }
        serverPid = child;
    }
    ::close(pipeEnds[1]);
    quint16 port = 0;
    if (::read(pipeEnds[0], &port, sizeof port) != sizeof port) {
        std::fprintf(stderr, "huge_graph_bench: the server did not start\n");
        return 1;
    }
    std::atexit([] { ::kill(serverPid, SIGTERM); });
    std::printf("== %d people, a reply of %.1f MB, offscreen, load %s\n", people, double(bodyBytes) / 1e6,
                qPrintable(machineLoad()));

    QApplication app(argc, argv);
    TempHome home;
    signIn();
    QTemporaryDir cache;
    EngineClient client(QStringLiteral("http://127.0.0.1:%1").arg(port));
    GraphViewModel graph(
        GraphViewModel::fetchRelationshipsThrough(client), [](GraphViewModel::CoChannelsCompletion) {}, cache.path(),
        [] { return loadSessionSnapshot(); });

    // The window's other models are inert; its time and timers are the live ones, so the field rests as in the app.
    FakeCanvasWindowModels inert;
    CanvasWindowView::Models models = inert.models();
    models.graph = &graph;
    models.clock = Clock::live();
    models.scheduler = Scheduler::live();
    inert.makeReady();
    CanvasWindowView window(models);
    window.resize(1280, 780);
    CanvasFieldView* field = window.fieldSlot();
    orvane::bench::resetPeak();

    orvane::bench::PaintWatch painted;
    field->installEventFilter(&painted);
    QElapsedTimer sinceRequest;
    double modelMs = -1;
    QObject::connect(&graph, &GraphViewModel::relationshipsChanged,
                     [&] { modelMs = double(sinceRequest.nsecsElapsed()) / 1e6; });
    // The window asks for the people as it appears, as in the app; a second ask would fetch the reply twice.
    sinceRequest.start();
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    if (!graph.lastRefreshRequestedAt())
        graph.refresh(QDateTime::currentDateTimeUtc());
    // The first frame that draws the people kept.
    const bool shown = runUntil(
        [&] {
            if (!painted.painted || field->state().motion.nodes.isEmpty())
                return false;
            painted.painted = false;
            return field->lastFrame().ops.size() > 100;
        },
        60);
    const double firstFrameMs = double(sinceRequest.nsecsElapsed()) / 1e6;
    if (!shown) {
        std::fprintf(stderr, "huge_graph_bench: the people never showed\n");
        return 1;
    }

    double cpuBefore = processCpuSeconds();
    runFor(idleSeconds);
    const double driftingCpu = (processCpuSeconds() - cpuBefore) / idleSeconds;

    QElapsedTimer resting;
    resting.start();
    if (!runUntil([&] { return field->idle(); }, 60)) {
        std::fprintf(stderr, "huge_graph_bench: the field never came to rest\n");
        return 1;
    }
    const double restAfterS = double(resting.elapsed()) / 1000 + idleSeconds;

    cpuBefore = processCpuSeconds();
    runFor(idleSeconds);
    const double restingCpu = (processCpuSeconds() - cpuBefore) / idleSeconds;

    report("request to model (ms)", modelMs, "ms");
    report("request to first frame (ms)", firstFrameMs, "ms", people <= 20'000 ? 500 : 1000);
    report("people in the reply", double(graph.peopleInGraph()), "people");
    report("people kept (found, counted)", double(graph.people().size()), "people");
    report("people laid out on the rings", double(field->state().motion.nodes.size()), "people");
    report("CPU while the dots drift", driftingCpu * 100, "% of a core");
    report("come to rest after the frame", restAfterS, "s");
    report("CPU at rest", restingCpu * 100, "% of a core", 2);
    report("resident at rest", double(orvane::bench::statusValue("VmRSS:")) / 1024, "MB", 300);
    report("peak resident", double(orvane::bench::statusValue("VmHWM:")) / 1024, "MB");
    std::printf("== load after: %s\n", qPrintable(machineLoad()));
    return 0;
}
