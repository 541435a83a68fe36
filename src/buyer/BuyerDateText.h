#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvane {

// Calendar days ("yyyy-MM-dd") are read and written in UTC, moments in the app's effective time zone;
// every text uses the fixed English locale.

// "Fri, Mar 14" from the text's first ten characters.
std::optional<QString> arrivalDayText(const QString& text);
// "Until Mar 14" from a text that is exactly one day.
std::optional<QString> untilDayText(const std::optional<QString>& text);
// "Mar 14" within now's year, else "Mar 2024"; the year is judged in the zone the text is written in.
QString shortDateText(qint64 millis, const QDateTime& now);
// "Prices checked 9:30 AM" on now's day, else "Prices checked Mar 14, 9:30 AM"; the text wins over the
// milliseconds, none without either.
std::optional<QString> pricesCheckedText(const std::optional<QString>& checkedAt, std::optional<qint64> checkedAtMillis,
                                         const QDateTime& now);

} // namespace orvane
