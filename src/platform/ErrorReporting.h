#pragma once

#include "platform/Analytics.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

namespace orvane {

class Clock;

// The application's layer over the analytics client's error tracking: it scrubs exception events,
// reports server errors (rate-limited), builds the "agent_crashed" properties and holds the
// property filter every analytics call applies.
namespace ErrorReporting {

// The words that mark a key as one that may carry the user's content; shared by the exception
// scrubber, the general analytics property rule and the diagnostics redaction.
const QStringList& sensitiveKeyWords();

// The error type of server-error reports.
AnalyticsError serverError();

// Rebuilds the properties of a "$exception" event from allow-lists: only technical fields survive,
// exception messages are emptied and `homePath` (when longer than one character) becomes "~".
AnalyticsProperties scrubExceptionEvent(const AnalyticsProperties& properties, const QString& homePath);
QVariant scrubValue(const QVariant& value, const QString& homePath);
QVariantMap keepAllowedKeys(const QVariantMap& map, const QStringList& allowed, const QString& homePath);
QVariantMap scrubException(const QVariantMap& entry, const QString& homePath);

// At most 20 reports in a 60-second window.
class ServerReportRateLimiter {
public:
    static constexpr int kLimit = 20;
    static constexpr qint64 kWindowMSecs = 60'000;

    // Counts the report when it is allowed.
    bool allow(const QDateTime& now);

private:
    std::mutex m_mutex;
    QDateTime m_windowStart; // invalid: the distant past
    int m_count = 0;
};

// What a server-error report goes through; the process-wide form uses the shared limiter, the live
// clock and the shared analytics client.
struct ServerReportContext {
    ServerReportRateLimiter* limiter = nullptr;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<AnalyticsClient> client;

    static ServerReportContext live();
};

// Called for every reply with a status above 499, from any thread. Sends at most one "$exception".
void reportServerError(int status, const QString& route, const std::optional<QString>& requestId);
void reportServerError(int status, const QString& route, const std::optional<QString>& requestId,
                       const ServerReportContext& context);

AnalyticsProperties serverErrorProperties(int status, const QString& route, const std::optional<QString>& requestId);
// The route without its query, every segment that is not a known route word replaced by ":id".
QString sanitizeRoute(const QString& route);

// Reads and deletes the daemon's crash record; the validated crash fields, or an empty map when
// the record is missing, unreadable, malformed, another process's or older than 600 seconds.
AnalyticsProperties reportAgentCrash(qint32 pid, const QString& crashFilePath, const QDateTime& now);

// The "agent_crashed" properties: the crash fields with "exit_code", "signaled" and "restart_count".
AnalyticsProperties reportAgentExit(qint32 exitCode, bool signaled, int restartCount,
                                    const AnalyticsProperties& crashProperties);

} // namespace ErrorReporting

// The general analytics property rule: no sensitive word in the lower-cased key, and a value that
// is text, an integer, a floating-point number or a Boolean.
bool analyticsPropertyAllowed(const QString& key, const QVariant& value);

// The properties an analytics event may carry: the commerce allow-list for names that begin with
// "commerce_", the general rule for every other name.
AnalyticsProperties filterAnalyticsProperties(const QString& eventName, const AnalyticsProperties& properties);

} // namespace orvane
