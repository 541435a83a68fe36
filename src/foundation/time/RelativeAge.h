#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace orvane {

// A short age such as "5m ago", "3d ago" or "2y ago"; "just now" under a minute (and for the
// future), "Never" for an absent moment. Months are 30 days and years 365; the text is never
// localised. The plain form reads the live clock.
QString relativeAge(const std::optional<QDateTime>& date);
QString relativeAge(const std::optional<QDateTime>& date, const QDateTime& now);

// The service's ISO 8601 times: with fractional seconds first, then without;
// none for an absent or unreadable text. The parser keeps no state, so every
// thread may share it.
std::optional<QDateTime> parseISODate(const std::optional<QString>& text);

// A repeatable number in [0, 1) from the text's UTF-8 bytes and the salt: the
// same on every run and machine, so per-person jitter and breathing never
// change between launches.
double stableUnitHash(const QString& text, qint64 salt);

// Whole calendar days from the timestamp to now, counted on the local dates in the zone (the app's
// effective zone unless one is given): 47 hours is 1 day, a day across a daylight-saving change
// still counts once. Negative for the future; absent for an absent or unreadable text.
std::optional<qint64> daysSince(const std::optional<QString>& text);
std::optional<qint64> daysSince(const std::optional<QString>& text, const QDateTime& now);
std::optional<qint64> daysSince(const std::optional<QString>& text, const QDateTime& now, const QTimeZone& zone);

} // namespace orvane
