/*
 * Holds the zone in which the app shows times, either an override or the system's, and formats and
 * parses dates in it. A setting or a stored pin goes through setAppTimeZone, which swaps the
 * override, drops cached formatters and raises a revision that listeners can watch. Instants are
 * formatted in the effective zone, while bare day strings are parsed and reformatted in UTC so
 * that their day cannot shift. The override and both formatter caches are shared between threads
 * behind two mutexes.
 */
#include "foundation/time/AppTimeZone.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/strict/Strict.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>

#include <mutex>

namespace orvane {

namespace {

using FormatterCache = QHash<QString, std::shared_ptr<const DateFormatter>>;

struct ZoneState {
    std::mutex lock; // guards the override, the effective-zone cache and the settings write count
    std::optional<QTimeZone> override;
    FormatterCache cache;
    int settingsWrites = 0;
};

ZoneState& zoneState()
{
    static ZoneState state;
    return state;
}

// Kept apart from ZoneState because a change of override doesn't touch UTC formatters.
struct UtcState {
    std::mutex lock;
    FormatterCache cache;
};

UtcState& utcState()
{
    static UtcState state;
    return state;
}

QTimeZone systemZone()
{
    return QTimeZone::systemTimeZone();
}

QTimeZone utcZone()
{
    // Prefers the named zone and falls back to Qt's built-in UTC when the zone database lacks it.
    const QTimeZone utc(QByteArrayLiteral("UTC"));
    return utc.isValid() ? utc : QTimeZone::utc();
}

std::optional<QTimeZone> zoneNamed(const QString& identifier)
{
    const QTimeZone zone(identifier.toUtf8());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

QString cacheKey(bool posix, const QString& rest)
{
    return (posix ? QStringLiteral("posix|") : QStringLiteral("local|")) + rest;
}

std::shared_ptr<const DateFormatter> makeFormatter(const QString& format, bool posix, const QTimeZone& zone)
{
    return std::make_shared<const DateFormatter>(format, posix ? QLocale::c() : QLocale(), zone);
}

// The instant of a day string's first ten characters, read in UTC.
std::optional<QDateTime> parseDayPrefix(const QString& text)
{
    // Whatever follows the day is ignored: "2024-03-05T23:30" gives midnight UTC on 5 March.
    if (text.size() < 10)
        return std::nullopt;
    return utcDateFormatter(QStringLiteral("yyyy-MM-dd"), true)->date(text.left(10));
}

bool formatHasTime(const QString& format)
{
    // Upper-case "M" is left out because it means month, so "yyyy-MM-dd" counts as a format
    // without time.
    static const QString timeLetters = QStringLiteral("hHmszaApPtT");
    for (QChar c : format) {
        if (timeLetters.contains(c))
            return true;
    }
    return false;
}

} // namespace

AppTimeZoneRevision& AppTimeZoneRevision::shared()
{
    static AppTimeZoneRevision* revision = [] {
        // Never deleted, so the reference stays valid during shutdown. An object can only be moved
        // from the thread it lives in, which holds here because the thread that creates it also
        // moves it.
        auto* r = new AppTimeZoneRevision();
        if (auto* app = QCoreApplication::instance(); app && r->thread() != app->thread())
            r->moveToThread(app->thread());
        return r;
    }();
    return *revision;
}

void AppTimeZoneRevision::setValue(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit changed();
}

DateFormatter::DateFormatter(QString format, QLocale locale, QTimeZone zone)
    : m_format(std::move(format))
    , m_locale(std::move(locale))
    , m_zone(std::move(zone))
{
}

QString DateFormatter::string(const QDateTime& instant) const
{
    return m_locale.toString(instant.toTimeZone(m_zone), m_format);
}

std::optional<QDateTime> DateFormatter::date(const QString& text) const
{
    // Without a time in the format, the result is midnight in the formatter's zone.
    if (!formatHasTime(m_format)) {
        const QDate d = m_locale.toDate(text, m_format);
        if (!d.isValid())
            return std::nullopt;
        return QDateTime(d, QTime(0, 0), m_zone);
    }
    const QDateTime parsed = m_locale.toDateTime(text, m_format);
    if (!parsed.isValid())
        return std::nullopt;
    // The parse knows nothing of m_zone, so the date and clock time it read are taken over as they
    // stand and placed in that zone; converting the instant instead would shift the hour.
    return QDateTime(parsed.date(), parsed.time(), m_zone);
}

QString timeZonePinKey(const QString& account)
{
    return QStringLiteral("timeZonePin:") + account;
}

QTimeZone effectiveTimeZone()
{
    ZoneState& s = zoneState();
    std::lock_guard lock(s.lock);
    return s.override.value_or(systemZone());
}

void setAppTimeZone(const std::optional<QTimeZone>& zone)
{
    // Set under the lock but acted on after it: listeners on the same thread may run inside the
    // bump and ask for the zone, which would deadlock on this non-recursive mutex.
    bool changed = false;
    {
        ZoneState& s = zoneState();
        std::lock_guard lock(s.lock);
        // Compares overrides, not effective zones: going from none to an override equal to the
        // system zone still counts as a change.
        if (s.override.has_value() != zone.has_value())
            changed = true;
        else if (zone)
            changed = s.override->id() != zone->id();
        s.override = zone;
        s.cache.clear();
    }
    if (changed)
        bumpTimeZoneRevision();
}

void applyTimeZoneSetting(bool automatic, const QString& identifier, const std::optional<QString>& account,
                          Defaults& defaults)
{
    // An identifier that names no valid zone gives no override, so the system zone applies.
    // Without an account the choice takes effect but isn't stored.
    setAppTimeZone(automatic ? std::nullopt : zoneNamed(identifier));
    if (!account)
        return;
    if (automatic)
        defaults.remove(timeZonePinKey(*account));
    else
        defaults.setString(timeZonePinKey(*account), identifier);
}

void applyPinnedTimeZone(const std::optional<QString>& account, const Defaults& defaults)
{
    if (account) {
        // Without an account or a pin the override is cleared, so one account's zone doesn't carry
        // over to the next.
        if (const auto pin = defaults.stringValue(timeZonePinKey(*account))) {
            setAppTimeZone(zoneNamed(*pin));
            return;
        }
    }
    setAppTimeZone(std::nullopt);
}

void bumpTimeZoneRevision()
{
    AppTimeZoneRevision& revision = AppTimeZoneRevision::shared();
    if (QThread::currentThread() == revision.thread()) {
        revision.setValue(revision.value() + 1);
        return;
    }
    // The value is read when the queued call runs, not now, so two bumps from other threads add
    // two instead of both writing the same number.
    QMetaObject::invokeMethod(
        &revision, [&revision] { revision.setValue(revision.value() + 1); }, Qt::QueuedConnection);
}

void clearDateFormatterCache()
{
    ZoneState& s = zoneState();
    std::lock_guard lock(s.lock);
    // Callers that already hold a formatter keep it alive through their shared_ptr.
    s.cache.clear();
}

void markTimeZoneSettingsWrite()
{
    ZoneState& s = zoneState();
    std::lock_guard lock(s.lock);
    ++s.settingsWrites;
}

int timeZoneSettingsWriteCount()
{
    ZoneState& s = zoneState();
    std::lock_guard lock(s.lock);
    return s.settingsWrites;
}

std::shared_ptr<const DateFormatter> dateFormatter(const QString& format, bool posix)
{
    ZoneState& s = zoneState();
    std::lock_guard lock(s.lock);
    // Reads the override directly because effectiveTimeZone() would take the same lock again.
    const QTimeZone zone = s.override.value_or(systemZone());
    // The zone's id is part of the key, as in "posix|Europe/Berlin|yyyy-MM-dd", so a formatter
    // made for an earlier system zone isn't reused after that zone changes.
    const QString key = cacheKey(posix, QString::fromUtf8(zone.id()) + u'|' + format);
    if (const auto it = s.cache.constFind(key); it != s.cache.cend())
        return *it;
    auto formatter = makeFormatter(format, posix, zone);
    s.cache.insert(key, formatter);
    return formatter;
}

std::shared_ptr<const DateFormatter> utcDateFormatter(const QString& format, bool posix)
{
    UtcState& s = utcState();
    std::lock_guard lock(s.lock);
    const QString key = cacheKey(posix, format);
    if (const auto it = s.cache.constFind(key); it != s.cache.cend())
        return *it;
    auto formatter = makeFormatter(format, posix, utcZone());
    s.cache.insert(key, formatter);
    return formatter;
}

std::optional<QString> validDayString(const std::optional<QString>& text)
{
    if (!text || text->size() < 10)
        return std::nullopt;
    if (!parseDayPrefix(*text))
        return std::nullopt;
    return text->left(10);
}

std::optional<QString> localDayString(const std::optional<QString>& timestamp)
{
    if (!timestamp || timestamp->isEmpty())
        return std::nullopt;
    // A timestamp's day depends on the zone: 23:30 UTC on 5 March 2024 is "2024-03-06" in Berlin.
    // Text that doesn't parse as a timestamp keeps its own first ten characters if they form a
    // real date.
    if (const auto instant = strict::parseIso8601(*timestamp))
        return dateFormatter(QStringLiteral("yyyy-MM-dd"), true)->string(*instant);
    return validDayString(timestamp);
}

std::optional<QString> reformatDayString(const QString& day, const QString& format, bool posix)
{
    const auto instant = parseDayPrefix(day);
    if (!instant)
        return std::nullopt;
    // Parsed and printed in UTC, so the override cannot move the day.
    return utcDateFormatter(format, posix)->string(*instant);
}

std::optional<QDateTime> noonOfDay(const QString& day)
{
    const auto instant = parseDayPrefix(day);
    if (!instant)
        return std::nullopt;
    // The day is read back in UTC, where it was parsed, and only then set in the effective zone;
    // converting the midnight instant would give the day before in zones west of UTC.
    const QDate date = instant->toTimeZone(utcZone()).date();
    return QDateTime(date, QTime(12, 0), effectiveTimeZone());
}

std::optional<QString> lastOrderDay(std::optional<qint64> lastOrderAtMs, const std::optional<QString>& lastOrderDate)
{
    // The instant wins when both are given, and 0 counts as present: in New York it gives
    // "1969-12-31". The date text is passed on unchecked.
    if (lastOrderAtMs) {
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(*lastOrderAtMs, Qt::UTC);
        return dateFormatter(QStringLiteral("yyyy-MM-dd"), true)->string(instant);
    }
    return lastOrderDate;
}

} // namespace orvane
