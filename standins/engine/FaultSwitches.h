#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace orvane::engine {

// A misbehaviour of one route, for tests: wait, then drop the connection or answer a fixed status.
struct Fault {
    QString path;      // the request path it applies to, exactly; a "*" segment stands for any one
    QByteArray method; // empty: every method
    int delayMs = 0;
    bool drop = false;
    bool actFirst = false; // the route acts at once; only its reply waits (or is dropped)
    std::optional<int> status;
    std::optional<int> retryAfter; // seconds, sent as "Retry-After" with a status
    int remaining = -1;            // how many requests it still applies to; -1: all

    // "PATH[,method=GET][,delay=MS][,drop][,act_first][,status=CODE][,retry_after=S][,count=N]"
    static std::expected<Fault, QString> parse(const QString& text);
    bool matches(const QString& requestPath) const;
};

// The faults in effect; off unless some were added.
class FaultSwitches {
public:
    void add(Fault fault) { m_faults.push_back(std::move(fault)); }
    void clear() { m_faults.clear(); }
    // The first fault for this request, counted as used.
    std::optional<Fault> take(const QByteArray& method, const QString& path);

private:
    std::vector<Fault> m_faults;
};

} // namespace orvane::engine
