#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QFile;
class QNetworkAccessManager;

namespace orvane {

// The shared network session: one manager on the GUI thread for every cloud and sign-in request.
QNetworkAccessManager& sharedNetworkManager();

// What one HTTP exchange produced.
struct HttpExchange {
    bool timedOut = false;       // one of our own timers ran out (told apart from every other abort)
    bool pastDeadline = false;   // that timer was the overall deadline, not the idle one
    bool transportError = false; // no HTTP response: connection, TLS, refused redirect, …
    QString errorDescription;    // of the transport error
    bool isHttpResponse = false;
    int status = 0; // 0 without an HTTP response
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body; // empty when the body went to a sink file

    // The first header of that name, compared case-insensitively; absent when missing.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // What the logs say of a failed exchange.
    QString failureDescription() const;
};

struct ExchangeRequest {
    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body;
    std::chrono::milliseconds timeout{60000};
    // A reply body longer than this is abandoned as a transport error; none takes any length.
    std::optional<qint64> maxBodyBytes{};
    // The whole exchange, redirects included, ends by then however steadily bytes arrive; none: overallDeadline of
    // the idle time-out.
    std::optional<std::chrono::milliseconds> deadline{};
};

// A reply that keeps trickling never lets an idle time-out run out: every exchange also ends this long after it
// started. Four idle time-outs leave a large reply on a slow line room to arrive (the graph's 40 s carry 60 MB at
// 12 Mbit/s) and still end a trickle in seconds to minutes.
inline constexpr int kDeadlineIdleTimeouts = 4;
inline std::chrono::milliseconds overallDeadline(std::chrono::milliseconds idleTimeout)
{
    return idleTimeout * kDeadlineIdleTimeouts;
}

// A request as built for the wire, kept whole so it can be sent again.
using APIRequest = ExchangeRequest;

// Sends `request` on the shared manager and calls `done` once, on the GUI thread. The time-out is
// an idle time-out: it restarts whenever bytes go out or come in; the deadline is not restarted. Redirects are followed
// only within the same scheme, host and port, so a bearer token never reaches another host. With `sink` the body is
// written to that open file instead of being kept in memory. Callable from any thread.
void startExchange(ExchangeRequest request, std::function<void(HttpExchange)> done,
                   std::shared_ptr<QFile> sink = nullptr);

// Runs `fn` now when on the GUI thread, else queues it there.
void runOnMainThread(std::function<void()> fn);

} // namespace orvane
