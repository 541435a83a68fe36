/*
 * Turns day strings and moments into short display texts. untilDayText reads and writes a bare day
 * in UTC, while moments are shown in the formatter's own zone, which also decides whether they
 * share a year or a day with `now`.
 */
#include "buyer/BuyerDateText.h"

#include "foundation/strict/Strict.h"
#include "foundation/time/AppTimeZone.h"

namespace orvane {

std::optional<QString> arrivalDayText(const QString& text)
{
    return reformatDayString(text, QStringLiteral("ddd, MMM d"), true);
}

std::optional<QString> untilDayText(const std::optional<QString>& text)
{
    // Only a bare day reads; a moment ("…T09:30:00Z") does not.
    if (!text || text->size() != 10)
        return std::nullopt;
    const auto day = utcDateFormatter(QStringLiteral("yyyy-MM-dd"), true)->date(*text);
    if (!day)
        return std::nullopt;
    // Writing in UTC, as it was read, keeps the day from shifting: "2025-03-09" gives "Until Mar
    // 9".
    return QStringLiteral("Until ") + utcDateFormatter(QStringLiteral("MMM d"), true)->string(*day);
}

QString shortDateText(qint64 millis, const QDateTime& now)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc());
    const auto withinYear = dateFormatter(QStringLiteral("MMM d"), true);
    // The year is judged in the zone the text is written in, so a date never shows without a year it lacks.
    const QTimeZone& zone = withinYear->timeZone();
    if (date.toTimeZone(zone).date().year() == now.toTimeZone(zone).date().year())
        return withinYear->string(date);
    // Another year, past or future, replaces the day: with `now` in 2025, 9 March 2024 gives "Mar
    // 2024".
    return dateFormatter(QStringLiteral("MMM yyyy"), true)->string(date);
}

std::optional<QString> pricesCheckedText(const std::optional<QString>& checkedAt, std::optional<qint64> checkedAtMillis,
                                         const QDateTime& now)
{
    std::optional<QDateTime> date;
    if (checkedAt && !checkedAt->isEmpty())
        date = strict::parseIso8601(*checkedAt);
    // The milliseconds count only when the string is missing, empty or unparsable.
    if (!date && checkedAtMillis)
        date = QDateTime::fromMSecsSinceEpoch(*checkedAtMillis, QTimeZone::utc());
    if (!date)
        return std::nullopt;
    const auto sameDay = dateFormatter(QStringLiteral("h:mm AP"), true);
    const QTimeZone& zone = sameDay->timeZone();
    // Calendar days are compared, not elapsed hours, so a check at 23:50 seen at 00:10 carries its
    // date.
    if (date->toTimeZone(zone).date() == now.toTimeZone(zone).date())
        return QStringLiteral("Prices checked ") + sameDay->string(*date);
    return QStringLiteral("Prices checked ") + dateFormatter(QStringLiteral("MMM d, h:mm AP"), true)->string(*date);
}

} // namespace orvane
