#include "foundation/time/RelativeAge.h"

#include "foundation/strict/Strict.h"
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/Clock.h"

#include <cstdint>

namespace orvane {

QString relativeAge(const std::optional<QDateTime>& date)
{
    return relativeAge(date, Clock::live()->now());
}

QString relativeAge(const std::optional<QDateTime>& date, const QDateTime& now)
{
    if (!date)
        return QStringLiteral("Never");
    // In floating point, so 59.9 seconds is still under a minute.
    const double elapsed = (now.toMSecsSinceEpoch() - date->toMSecsSinceEpoch()) / 1000.0;
    if (elapsed < 60)
        return QStringLiteral("just now");
    const auto minutes = static_cast<qint64>(elapsed / 60);
    struct Unit {
        qint64 minutes;
        const char* suffix;
    };
    // Largest first; a month is 30 days and a year 365, no calendar involved.
    static constexpr Unit kUnits[] = {
        {525600, "y ago"}, {43200, "mo ago"}, {10080, "w ago"}, {1440, "d ago"}, {60, "h ago"},
    };
    for (const Unit& unit : kUnits) {
        if (minutes >= unit.minutes)
            return QString::number(minutes / unit.minutes) + QLatin1String(unit.suffix);
    }
    return QString::number(minutes) + QLatin1String("m ago");
}

std::optional<QDateTime> parseISODate(const std::optional<QString>& text)
{
    // One strict parser takes both forms (fractional seconds optional) and
    // rejects dates without a time or zone.
    if (!text)
        return std::nullopt;
    return strict::parseIso8601(*text);
}

double stableUnitHash(const QString& text, qint64 salt)
{
    // Unsigned arithmetic wraps by definition; the salt's two's-complement bits
    // are taken as they are.
    std::uint64_t h = static_cast<std::uint64_t>(salt) * 0x9e3779b97f4a7c15ULL + 0xcbf29ce484222325ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char byte : bytes)
        h = (h ^ static_cast<std::uint8_t>(byte)) * 0x100000001b3ULL;
    const std::uint64_t x = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
    return static_cast<double>((x ^ (x >> 33)) >> 11) / 9007199254740992.0; // 2^53
}

std::optional<qint64> daysSince(const std::optional<QString>& text)
{
    return daysSince(text, Clock::live()->now());
}

std::optional<qint64> daysSince(const std::optional<QString>& text, const QDateTime& now)
{
    return daysSince(text, now, effectiveTimeZone());
}

std::optional<qint64> daysSince(const std::optional<QString>& text, const QDateTime& now, const QTimeZone& zone)
{
    const std::optional<QDateTime> start = parseISODate(text);
    if (!start)
        return std::nullopt;
    // Elapsed whole days on the local calendar: the difference of the local dates, less the last
    // day when it is not yet complete by the time of day. Not seconds / 86,400, which a
    // daylight-saving change would skew, and not midnights passed.
    const QDateTime from = start->toTimeZone(zone);
    const QDateTime to = now.toTimeZone(zone);
    qint64 days = from.date().daysTo(to.date());
    if (days > 0 && to.time() < from.time())
        --days;
    else if (days < 0 && to.time() > from.time())
        ++days;
    return days;
}

} // namespace orvane
