// Load generator for the engine benchmarks: signs in with the code the engine writes to its data
// folder, then sends a bounded number of authorized GETs from a few parallel connections and
// reports requests per second and latency percentiles.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Turns an asynchronous POST into a blocking call by spinning a local event loop until the reply
// finishes. The status comes back through the pointer, the body as the return value. With no HTTP
// status, as after a timeout or a refused connection, the attribute is empty and toInt() makes it
// 0, so callers need only compare with 200.
QByteArray post(QNetworkAccessManager& nam, const QUrl& url, const QJsonObject& body, int* status)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so when the reply comes first the pending ten-second
    // shot goes away with the loop instead of firing on a dead object.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray out = reply->readAll();
    reply->deleteLater();
    return out;
}

// Two steps that must stay in order: the login request makes the engine issue a code, and only
// then is the code file worth reading. Every failure, including a missing JSON field, ends as an
// empty string, which main takes as a failed sign-in.
QString signIn(const QString& base, const QString& email, const QString& codeFile)
{
    QNetworkAccessManager nam;
    int status = 0;
    post(nam, QUrl(base + QStringLiteral("/auth/supabase/login")), {{QStringLiteral("email"), email}}, &status);
    if (status != 200)
        return {};
    QFile f(codeFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString code = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("code")).toString();
    const QByteArray reply = post(nam, QUrl(base + QStringLiteral("/auth/supabase/verify-otp")),
                                  {{QStringLiteral("email"), email}, {QStringLiteral("token"), code}}, &status);
    return status == 200 ? QJsonDocument::fromJson(reply).object().value(QStringLiteral("access_token")).toString()
                         : QString();
}

// One connection sending requests back to back until the shared budget or the time runs out.
struct Worker {
    // A manager of its own keeps each worker's connection apart from the others, as a shared one
    // would pool them and limit how many run at once.
    QNetworkAccessManager nam;
    QNetworkRequest request;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption baseOpt(QStringLiteral("base"), QStringLiteral("Engine base URL."), QStringLiteral("url"));
    const QCommandLineOption pathOpt(QStringLiteral("path"), QStringLiteral("Route to load."), QStringLiteral("path"),
                                     QStringLiteral("/status"));
    const QCommandLineOption emailOpt(QStringLiteral("email"), QStringLiteral("Account to sign in."),
                                      QStringLiteral("email"), QStringLiteral("bench@example.com"));
    const QCommandLineOption codeOpt(QStringLiteral("code-file"), QStringLiteral("The engine's sign-in code file."),
                                     QStringLiteral("path"));
    const QCommandLineOption countOpt(QStringLiteral("requests"), QStringLiteral("Requests to send."),
                                      QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption connOpt(QStringLiteral("connections"), QStringLiteral("Parallel connections."),
                                     QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption timeOpt(QStringLiteral("max-seconds"), QStringLiteral("Stop after this long."),
                                     QStringLiteral("s"), QStringLiteral("30"));
    parser.addOptions({baseOpt, pathOpt, emailOpt, codeOpt, countOpt, connOpt, timeOpt});
    parser.addHelpOption();
    parser.process(app);

    const QString base = parser.value(baseOpt);
    // The literal prefix is required, so localhost, https or an omitted option (an empty string)
    // all end here with exit code 2.
    if (!base.startsWith(QStringLiteral("http://127.0.0.1:"))) {
        std::fprintf(stderr, "engine_load: --base must be a loopback URL\n");
        return 2;
    }
    const QString token = signIn(base, parser.value(emailOpt), parser.value(codeOpt));
    if (token.isEmpty()) {
        std::fprintf(stderr, "engine_load: sign-in failed\n");
        return 1;
    }
    // toInt() gives 0 for text that is no number, so the lower bounds here turn a mistyped option
    // into 1 rather than an empty run.
    const int total = std::max(1, parser.value(countOpt).toInt());
    const int connections = std::clamp(parser.value(connOpt).toInt(), 1, 64);
    const qint64 maxMs = std::max(1, parser.value(timeOpt).toInt()) * 1000LL;

    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<double> latencies;
    // Reserved up front so that growing the vector doesn't fall inside the measured run.
    latencies.reserve(static_cast<size_t>(total));
    int started = 0;
    int finished = 0;
    int failures = 0;
    QElapsedTimer wall;
    QEventLoop done;

    // A std::function because the lambda calls itself again from each reply's handler. With a
    // total of 5 over 4 connections, four start at once and the first reply starts the fifth; the
    // next three find the budget spent and return, and the last one sees finished == started == 5
    // and quits the loop. The time limit only stops new requests; those in flight are still waited
    // for.
    std::function<void(Worker*)> sendNext = [&](Worker* w) {
        if (started >= total || wall.elapsed() >= maxMs) {
            if (finished == started)
                done.quit();
            return;
        }
        ++started;
        auto* clock = new QElapsedTimer;
        clock->start();
        QNetworkReply* reply = w->nam.get(w->request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, w, reply, clock] {
            // Taken first in the handler, in milliseconds. The finished signal comes after the
            // whole body has arrived, so the transfer counts too, and failed requests are recorded
            // as well.
            latencies.push_back(static_cast<double>(clock->nsecsElapsed()) / 1e6);
            delete clock;
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                ++failures;
            reply->readAll();
            reply->deleteLater();
            // Must come before sendNext: otherwise the last reply would find finished one short of
            // started and the loop would never quit.
            ++finished;
            sendNext(w);
        });
    };

    wall.start();
    for (int i = 0; i < connections; ++i) {
        auto w = std::make_unique<Worker>();
        w->request = QNetworkRequest(QUrl(base + parser.value(pathOpt)));
        w->request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        workers.push_back(std::move(w));
    }
    // Puts one request in flight per worker; the handlers send the rest from the event loop.
    for (auto& w : workers)
        sendNext(w.get());
    if (finished != started || started == 0)
        done.exec();
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;

    std::sort(latencies.begin(), latencies.end());
    // Relies on the sort above. The index is p times the count, rounded down and held to the last
    // element: of 10 samples the median is index 5 and p99 is index 9.
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[std::min(latencies.size() - 1,
                                                      static_cast<size_t>(p * static_cast<double>(latencies.size())))];
    };
    std::printf("route %s: %d requests over %d connections in %.2f s, %d failed\n", qPrintable(parser.value(pathOpt)),
                finished, connections, seconds, failures);
    std::printf("requests/s %.0f, latency median %.3f ms, p90 %.3f ms, p99 %.3f ms\n", finished / seconds, pct(0.5),
                pct(0.9), pct(0.99));
    return failures == 0 ? 0 : 1;
}
