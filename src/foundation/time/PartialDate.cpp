/*
 * Reads dates of year, month or day precision and prints them with English month names. Parsing
 * splits the text and sends each segment through the digit readers, so one bad segment rejects the
 * whole date. The printing code relies on what parsing guarantees: a day is present only with a
 * month.
 */
#include "foundation/time/PartialDate.h"

#include <QStringList>

#include <limits>

namespace orvane {

namespace {

// ASCII digits only: a sign, a space or another script's digit does not read, and a run too long
// for an int reads nothing rather than wrapping.
std::optional<int> readDigits(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, since signed overflow is undefined. With a 32-bit int,
        // 2147483647 passes and 2147483648 is refused.
        if (value > (std::numeric_limits<int>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<int> readInRange(QStringView text, int low, int high)
{
    const auto value = readDigits(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

// The index is unchecked, so month must be 1 to 12; parse ensures this through readInRange.
QString monthName(int month)
{
    static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QString::fromLatin1(kNames[month - 1]);
}

} // namespace

std::optional<PartialDate> PartialDate::parse(const QString& text)
{
    // Dropping empty segments means "2024--03" reads like "2024-03".
    const QStringList segments = text.split(u'-', Qt::SkipEmptyParts);
    if (segments.isEmpty() || segments.size() > 3 || segments.first().size() != 4)
        return std::nullopt;
    PartialDate date;
    const auto year = readDigits(segments.at(0));
    if (!year)
        return std::nullopt;
    date.year = *year;
    if (segments.size() >= 2) {
        date.month = readInRange(segments.at(1), 1, 12);
        if (!date.month)
            return std::nullopt;
    }
    if (segments.size() == 3) {
        date.day = readInRange(segments.at(2), 1, 31);
        if (!date.day)
            return std::nullopt;
    }
    return date;
}

QString PartialDate::text() const
{
    if (!month)
        return QString::number(year);
    if (!day)
        return monthName(*month) + u' ' + QString::number(year);
    return monthName(*month) + u' ' + QString::number(*day) + QStringLiteral(", ") + QString::number(year);
}

QString PartialDate::rangeText(const PartialDate& from, const std::optional<PartialDate>& to)
{
    if (!to || *to == from)
        return from.text();
    // A set day implies a set month, so from.month can be dereferenced. Both days are needed to
    // shorten: 2024-03 to 2024-03-07 falls through and prints "Mar 2024 – Mar 7, 2024".
    if (from.day && to->day && from.year == to->year && from.month == to->month)
        return monthName(*from.month) + u' ' + QString::number(*from.day) + u'\u2013' + QString::number(*to->day)
               + QStringLiteral(", ") + QString::number(from.year);
    return from.text() + QStringLiteral(" \u2013 ") + to->text();
}

} // namespace orvane
