/*
 * Limits what analytics and error reports may carry. reportServerError() drops edge failures, asks
 * the rate limiter, reduces the route to known words and filters the properties before the client
 * captures them. scrubExceptionEvent() rebuilds an exception event from permitted keys and
 * replaces the home path in its texts. reportAgentCrash() consumes a crash file and returns its
 * checked fields, in a form reportAgentExit() can merge with the exit data. The key lists at the
 * top decide what gets through, so a change there changes what is reported.
 */
#include "platform/ErrorReporting.h"

#include "foundation/time/Clock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <limits>

namespace orvane {
namespace ErrorReporting {

namespace {

// Other keys that begin with "$exception" are dropped by scrubExceptionEvent(), so a new one
// cannot get through without being added here.
const QStringList& keptExceptionKeys()
{
    static const QStringList keys{QStringLiteral("$exception_list"), QStringLiteral("$exception_level"),
                                  QStringLiteral("$exception_fingerprint")};
    return keys;
}

// Compared with the lower-cased key, so the endings must be lower case. They apply to keys with a
// leading "$" as well, which the sensitive words do not.
const QStringList& droppedKeyEndings()
{
    static const QStringList endings{QStringLiteral("_message"), QStringLiteral("_value"), QStringLiteral("_reason"),
                                     QStringLiteral("_info"), QStringLiteral("_description")};
    return endings;
}

// `value`, `mechanism` and `stacktrace` do not pass through this list; scrubException() fills them
// in by its own rules.
const QStringList& exceptionEntryKeys()
{
    static const QStringList keys{QStringLiteral("type"), QStringLiteral("module"), QStringLiteral("thread_id")};
    return keys;
}

const QStringList& mechanismKeys()
{
    static const QStringList keys{QStringLiteral("type"), QStringLiteral("handled"), QStringLiteral("synthetic")};
    return keys;
}

const QStringList& stackTraceKeys()
{
    static const QStringList keys{QStringLiteral("type")};
    return keys;
}

// keepAllowedKeys() drops a frame's other keys. The texts kept, such as file names, still have the
// home path replaced.
const QStringList& frameKeys()
{
    static const QStringList keys{
        QStringLiteral("instruction_addr"), QStringLiteral("platform"),
        QStringLiteral("in_app"),           QStringLiteral("module"),
        QStringLiteral("package"),          QStringLiteral("image_addr"),
        QStringLiteral("function"),         QStringLiteral("symbol_addr"),
        QStringLiteral("lineno"),           QStringLiteral("colno"),
        QStringLiteral("filename"),
    };
    return keys;
}

// For commerce events this list takes the place of the sensitive words. A key must equal an entry
// exactly, including case, and its value must then pass the tests in filterAnalyticsProperties().
const QSet<QString>& commercePropertyKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("card_id"),       QStringLiteral("source"),          QStringLiteral("closed_without_action"),
        QStringLiteral("position"),      QStringLiteral("option_count"),    QStringLiteral("is_nudge"),
        QStringLiteral("kind"),          QStringLiteral("ask_count"),       QStringLiteral("restock_count"),
        QStringLiteral("rack_count"),    QStringLiteral("seller_count"),    QStringLiteral("candidate_id"),
        QStringLiteral("evidence_kind"), QStringLiteral("sentiment_label"),
    };
    return keys;
}

// Statuses of the edge in front of the server: without a request id the server never saw the call.
bool isEdgeStatus(int status)
{
    return status == 502 || status == 521 || status == 522 || status == 523 || status == 530;
}

// Path segments that sanitizeRoute() reports as they are. A segment not in this set becomes ":id",
// so the words of a new endpoint are readable in reports only once they are added. The comparison
// is case-sensitive.
const QSet<QString>& routeWords()
{
    static const QSet<QString> words = [] {
        const char* list[] = {
            "account",
            "api",
            "apply_feature",
            "asks",
            "audit",
            "auth",
            "baskets",
            "beliefs",
            "callback",
            "capabilities",
            "catalog",
            "click",
            "close",
            "co_channels",
            "commerce",
            "confirm",
            "confirm_revocation",
            "connections",
            "contact",
            "contact_card",
            "context",
            "cross_tenant",
            "delete",
            "demo",
            "connect",
            "detect-merges",
            "detail",
            "device",
            "device-keys",
            "devices",
            "diagnostics",
            "disconnect",
            "discovery_consent",
            "dismiss",
            "eligibility",
            "enrich",
            "executor",
            "expertise",
            "export",
            "fact",
            "facts",
            "feedback",
            "from-suggestion",
            "gmail",
            "graph_setup",
            "health",
            "history",
            "import",
            "intents",
            "interaction",
            "jot",
            "ledger",
            "list",
            "link_wallet",
            "links",
            "logout",
            "mark_feature_complete",
            "messaging",
            "matched-demand",
            "merge",
            "merges",
            "mute",
            "name-suggestions",
            "oauth",
            "outreach",
            "override",
            "peer_monthly",
            "peer_view",
            "pending-merges",
            "pending_features",
            "person_summary",
            "persons",
            "phone",
            "picks",
            "poll",
            "prepare",
            "price-history",
            "profile",
            "push",
            "quote",
            "rack",
            "ready-to-pay",
            "recommendation",
            "reconsider",
            "refine",
            "register",
            "relationship_event",
            "relationships",
            "remove_connection",
            "remove_email",
            "restock",
            "revalidate",
            "runs",
            "search",
            "seller",
            "seller-architecture",
            "seller-quote",
            "session",
            "set_discoverability",
            "settings",
            "setup",
            "sharing_settings",
            "shipping",
            "source_settings",
            "stats",
            "start",
            "status",
            "step",
            "stop",
            "suggestions",
            "supabase",
            "text_consent",
            "tier",
            "timezone",
            "unlink",
            "url",
            "user",
            "v1",
            "version",
            "vocabularies",
        };
        QSet<QString> set;
        for (const char* word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// Letters, digits and `extra`, ASCII only.
bool isAsciiToken(const QString& text, QLatin1String extra)
{
    // Ranges are compared by code unit, so letters and digits of other scripts fail. An empty text
    // passes, which is why filterAnalyticsProperties() tests for emptiness itself.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alnum && !extra.contains(QChar(u)))
            return false;
    }
    return true;
}

// The first match covers the whole text ("$" alone would also accept a final line feed).
bool matchesWhole(const QRegularExpression& pattern, const QString& text)
{
    const QRegularExpressionMatch match = pattern.match(text);
    // For "abc" with a line feed after it, the match is 3 characters long and the text 4, so it is
    // refused.
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size();
}

// One to 120 characters, without spaces, slashes or colons, so neither a sentence nor a directory
// path fits.
const QRegularExpression& identifierPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.<>-]{1,120}$"));
    return pattern;
}

// Three parts joined by colons, the last a number of one to seven digits, as in
// "main.py:<module>:42". Slashes are not accepted, so a frame that carries a directory path is
// refused. The Unicode option lets \d match digits of other scripts.
const QRegularExpression& framePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_.<>?-]{1,120}:[A-Za-z0-9_.<>?-]{1,120}:\\d{1,7}$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// With the home path /home/u, "/home/u/app.log" becomes "~/app.log". A path of one character or
// none is skipped: replacing "/" would turn each slash in the text into "~".
QString replaceHome(QString text, const QString& homePath)
{
    if (homePath.size() > 1)
        text.replace(homePath, QStringLiteral("~"));
    return text;
}

bool isNumberOrBool(const QVariant& value)
{
    return isAnalyticsInteger(value) || isAnalyticsFloat(value) || isAnalyticsBool(value);
}

// JSON numbers arrive as doubles. 12.5 and 2147483648 both give nothing, and the range is tested
// before the cast because converting an out-of-range double is undefined behavior.
std::optional<qint32> int32Of(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<qint32>::min()
        || d > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(d);
}

} // namespace

// Searched for anywhere in the lower-cased key, so the words must be lower case and also catch
// longer names: "text" refuses "context_id", and "raw" refuses "drawer_open".
const QStringList& sensitiveKeyWords()
{
    static const QStringList words{
        QStringLiteral("content"),   QStringLiteral("body"),     QStringLiteral("message"),  QStringLiteral("prompt"),
        QStringLiteral("snippet"),   QStringLiteral("subject"),  QStringLiteral("sender"),   QStringLiteral("email"),
        QStringLiteral("workspace"), QStringLiteral("username"), QStringLiteral("metadata"), QStringLiteral("summary"),
        QStringLiteral("text"),      QStringLiteral("query"),    QStringLiteral("raw"),
    };
    return words;
}

// Takes no arguments, so server failures share one error; the status and route that tell them
// apart travel in the properties.
AnalyticsError serverError()
{
    return AnalyticsError{QStringLiteral("ServerError"), QStringLiteral("ErrorReporting"), QString()};
}

// Copies what may stay into a new map. The exception list is rebuilt entry by entry. Any other key
// has to pass the prefix and ending tests and, without a leading "$", the sensitive words; its
// value then goes through scrubValue().
AnalyticsProperties scrubExceptionEvent(const AnalyticsProperties& properties, const QString& homePath)
{
    AnalyticsProperties result;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String("$exception_list")) {
            if (!isAnalyticsList(it.value()))
                continue;
            const QVariantList list = it.value().toList();
            QVariantList scrubbed;
            // A single element that is not a map drops the whole list, so no partly converted list
            // is reported.
            bool allMaps = true;
            for (const QVariant& element : list) {
                if (!isAnalyticsMap(element)) {
                    allMaps = false;
                    break;
                }
                scrubbed.append(scrubException(element.toMap(), homePath));
            }
            if (allMaps)
                result.insert(key, scrubbed);
            continue;
        }
        if (key.startsWith(QLatin1String("$exception")) && !keptExceptionKeys().contains(key))
            continue;
        const QString lower = key.toLower();
        bool dropped = false;
        for (const QString& ending : droppedKeyEndings())
            dropped = dropped || lower.endsWith(ending);
        // Keys with a leading "$" skip only this word test: "$raw_user_agent" stays although it
        // contains "raw", while "$lib_info" has already been marked by its ending.
        if (!key.startsWith(QLatin1Char('$'))) {
            for (const QString& word : sensitiveKeyWords())
                dropped = dropped || lower.contains(word);
        }
        if (dropped)
            continue;
        result.insert(key, scrubValue(it.value(), homePath));
    }
    return result;
}

// Descends through nested maps and lists and replaces the home path in texts at each depth. Nested
// keys and other values stay as they are. Qt containers detach when written to, so the caller's
// value is not changed.
QVariant scrubValue(const QVariant& value, const QString& homePath)
{
    if (isAnalyticsText(value))
        return replaceHome(value.toString(), homePath);
    if (isAnalyticsMap(value)) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = scrubValue(it.value(), homePath);
        return map;
    }
    if (isAnalyticsList(value)) {
        QVariantList list = value.toList();
        for (QVariant& element : list)
            element = scrubValue(element, homePath);
        return list;
    }
    return value;
}

// An allowed key is kept only with a text, number or boolean. A map or list under it is dropped,
// because its inner keys have not been compared with any list.
QVariantMap keepAllowedKeys(const QVariantMap& map, const QStringList& allowed, const QString& homePath)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!allowed.contains(it.key()))
            continue;
        if (isAnalyticsText(it.value()))
            result.insert(it.key(), replaceHome(it.value().toString(), homePath));
        else if (isNumberOrBool(it.value()))
            result.insert(it.key(), it.value());
    }
    return result;
}

QVariantMap scrubException(const QVariantMap& entry, const QString& homePath)
{
    QVariantMap result = keepAllowedKeys(entry, exceptionEntryKeys(), homePath);
    // The exception's message never leaves the process.
    result.insert(QStringLiteral("value"), QString());
    // A missing or non-map mechanism reads as an invalid or unsuitable variant and is left out,
    // without affecting the rest of the entry.
    const QVariant mechanism = entry.value(QStringLiteral("mechanism"));
    if (isAnalyticsMap(mechanism))
        result.insert(QStringLiteral("mechanism"), keepAllowedKeys(mechanism.toMap(), mechanismKeys(), homePath));
    const QVariant stacktrace = entry.value(QStringLiteral("stacktrace"));
    if (isAnalyticsMap(stacktrace)) {
        const QVariantMap original = stacktrace.toMap();
        QVariantMap trace = keepAllowedKeys(original, stackTraceKeys(), homePath);
        // `frames` is not among the stack trace keys, so it is read from the original map. Here a
        // frame that is not a map is skipped and the others stay, unlike the exception list, which
        // is dropped whole.
        const QVariant frames = original.value(QStringLiteral("frames"));
        if (isAnalyticsList(frames)) {
            QVariantList kept;
            for (const QVariant& frame : frames.toList()) {
                if (isAnalyticsMap(frame))
                    kept.append(keepAllowedKeys(frame.toMap(), frameKeys(), homePath));
            }
            trace.insert(QStringLiteral("frames"), kept);
        }
        result.insert(QStringLiteral("stacktrace"), trace);
    }
    return result;
}

// Counts in fixed windows. The first call opens a window and is its first report, further calls
// pass until kLimit is reached, and the first call at least kWindowMSecs after the start opens the
// next one. If kLimit were 3, calls one to three would pass and the fourth would be refused.
bool ServerReportRateLimiter::allow(const QDateTime& now)
{
    std::lock_guard lock(m_mutex);
    // Refused calls leave the window's start alone, so a steady run of failures cannot keep the
    // limiter closed.
    if (!m_windowStart.isValid() || m_windowStart.msecsTo(now) >= kWindowMSecs) {
        m_windowStart = now;
        m_count = 1;
        return true;
    }
    if (m_count < kLimit) {
        ++m_count;
        return true;
    }
    return false;
}

ServerReportContext ServerReportContext::live()
{
    // Static, so that reports made through live() share one budget. The context holds only its
    // address, which therefore has to outlive the call.
    static ServerReportRateLimiter limiter;
    return ServerReportContext{&limiter, Clock::live(), AnalyticsClient::shared()};
}

void reportServerError(int status, const QString& route, const std::optional<QString>& requestId)
{
    reportServerError(status, route, requestId, ServerReportContext::live());
}

void reportServerError(int status, const QString& route, const std::optional<QString>& requestId,
                       const ServerReportContext& context)
{
    // Tested before the limiter, so failures at the edge do not use up the reports allowed for
    // real server errors. An empty request id counts as none.
    if ((!requestId || requestId->isEmpty()) && isEdgeStatus(status))
        return;
    // Decided before the configured test: reports that are allowed but not sent count too.
    if (!context.limiter || !context.clock || !context.limiter->allow(context.clock->now()))
        return;
    const AnalyticsProperties properties = serverErrorProperties(status, route, requestId);
    if (context.client && context.client->isConfigured())
        context.client->captureException(
            serverError(), filterAnalyticsProperties(QString::fromLatin1(kAnalyticsExceptionEvent), properties));
}

AnalyticsProperties serverErrorProperties(int status, const QString& route, const std::optional<QString>& requestId)
{
    const QString sanitized = sanitizeRoute(route);
    // The fingerprint uses the sanitized route, so calls that differ only in an id get the same
    // one: status 503 on "/v1/persons/42" gives "server_5xx:503:/v1/persons/:id".
    AnalyticsProperties properties{
        {QStringLiteral("http_status"), status},
        {QStringLiteral("route"), sanitized},
        {QStringLiteral("$exception_fingerprint"), QStringLiteral("server_5xx:%1:%2").arg(status).arg(sanitized)},
    };
    // An id that is longer than 128 characters or contains other characters is left out, while the
    // rest of the report still goes ahead.
    if (requestId && requestId->size() <= 128 && isAsciiToken(*requestId, QLatin1String("._:-")))
        properties.insert(QStringLiteral("request_id"), *requestId);
    return properties;
}

QString sanitizeRoute(const QString& route)
{
    // Cuts off the query before the segments are compared: "/v1/persons/42?full=1" becomes
    // "/v1/persons/:id". Empty segments are kept, so the leading slash survives the join, and an
    // empty route stays empty.
    const QString path = route.split(QLatin1Char('?'), Qt::SkipEmptyParts).value(0);
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString& segment : segments) {
        if (!segment.isEmpty() && !routeWords().contains(segment))
            segment = QStringLiteral(":id");
    }
    return segments.join(QLatin1Char('/'));
}

// Returns the crash details that pass their checks, or an empty map when the record is unreadable,
// belongs to another pid or is too old. The file is removed in each of these cases, so a second
// call for the same crash finds nothing.
AnalyticsProperties reportAgentCrash(qint32 pid, const QString& crashFilePath, const QDateTime& now)
{
    QFile file(crashFilePath);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray contents = opened ? file.readAll() : QByteArray();
    // readAll() can return part of the data when it fails, so the error state is looked at as
    // well, before close() can clear it.
    const bool readFailed = !opened || file.error() != QFileDevice::NoError;
    file.close();
    // One crash is reported once, whatever its record holds; an unreadable record goes too, so it
    // cannot stand in for a later crash.
    QFile::remove(crashFilePath);
    if (readFailed)
        return {};

    const QJsonDocument document = QJsonDocument::fromJson(contents);
    if (!document.isObject() || document.object().isEmpty())
        return {};
    const QJsonObject record = document.object();
    // A missing, fractional or out-of-range pid gives an empty optional, which is unequal to any
    // pid, so such a record is refused too.
    if (int32Of(record.value(QStringLiteral("pid"))) != pid)
        return {};
    // `ts` is in seconds and the clock in milliseconds, hence the division. A record exactly 600
    // seconds old is still used and one of 601 is not; since pids are reused, a matching pid alone
    // does not show that the record is recent.
    const QJsonValue ts = record.value(QStringLiteral("ts"));
    if (!ts.isDouble() || now.toMSecsSinceEpoch() / 1000.0 - ts.toDouble() > 600.0)
        return {};

    AnalyticsProperties properties;
    // Each field is judged by itself: one that is not text or does not fit the pattern is left out
    // and the other can still be reported.
    for (const QString& key : {QStringLiteral("exc_type"), QStringLiteral("agent_version")}) {
        const QJsonValue value = record.value(key);
        if (value.isString() && matchesWhole(identifierPattern(), value.toString()))
            properties.insert(key, value.toString());
    }
    const QJsonValue frames = record.value(QStringLiteral("frames"));
    if (frames.isArray()) {
        const QJsonArray list = frames.toArray();
        // An element that is not text discards the whole list, whereas a text that does not fit
        // the frame pattern is only skipped.
        bool allText = true;
        for (const QJsonValue& frame : list)
            allText = allText && frame.isString();
        if (allText) {
            QStringList kept;
            // Looks at the last 20 entries: a list of 25 starts at index 5, and one of 8 at 0,
            // since 8 - 20 is negative in this signed type. The cut comes before the pattern test,
            // so skipped frames are not made up for by earlier ones.
            for (qsizetype i = std::max<qsizetype>(0, list.size() - 20); i < list.size(); ++i) {
                const QString frame = list.at(i).toString();
                if (matchesWhole(framePattern(), frame))
                    kept.append(frame);
            }
            // Joined into one text because analyticsPropertyAllowed() refuses lists. The pattern
            // admits no line feed, so the separator cannot occur within a frame.
            properties.insert(QStringLiteral("frames"), kept.join(QLatin1Char('\n')));
        }
    }
    return properties;
}

// The exit data is inserted after the crash properties are copied and so wins over an equal key.
// An empty crash map is fine and leaves just these fields.
AnalyticsProperties reportAgentExit(qint32 exitCode, bool signaled, int restartCount,
                                    const AnalyticsProperties& crashProperties)
{
    AnalyticsProperties properties = crashProperties;
    properties.insert(QStringLiteral("exit_code"), exitCode);
    properties.insert(QStringLiteral("signaled"), signaled);
    properties.insert(QStringLiteral("restart_count"), restartCount);
    return properties;
}

} // namespace ErrorReporting

// The rule for events outside commerce. The key decides first, whatever the value: "message_count"
// is refused even with a number. Maps and lists are refused because their inner keys would go
// untested.
bool analyticsPropertyAllowed(const QString& key, const QVariant& value)
{
    const QString lower = key.toLower();
    for (const QString& word : ErrorReporting::sensitiveKeyWords()) {
        if (lower.contains(word))
            return false;
    }
    return isAnalyticsText(value) || isAnalyticsInteger(value) || isAnalyticsFloat(value) || isAnalyticsBool(value);
}

AnalyticsProperties filterAnalyticsProperties(const QString& eventName, const AnalyticsProperties& properties)
{
    AnalyticsProperties result;
    // The event's name picks the rule set for all its properties; the two sets are not combined.
    const bool commerce = eventName.startsWith(QLatin1String("commerce_"));
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        bool passes = false;
        if (commerce) {
            const QVariant& value = it.value();
            if (ErrorReporting::commercePropertyKeys().contains(it.key())) {
                // Integers and booleans pass under a listed key, but a float does not.
                if (isAnalyticsInteger(value) || isAnalyticsBool(value)) {
                    passes = true;
                } else if (isAnalyticsText(value)) {
                    // Text must be a short token of 1 to 128 characters: "in_stock" passes, "in
                    // stock" fails because of the space.
                    const QString text = value.toString();
                    passes = !text.isEmpty() && text.size() <= 128
                             && ErrorReporting::isAsciiToken(text, QLatin1String("_:-"));
                }
            }
        } else {
            passes = analyticsPropertyAllowed(it.key(), it.value());
        }
        if (passes)
            result.insert(it.key(), it.value());
    }
    return result;
}

} // namespace orvane
