/*
 * Parses and formats numbers, UUIDs, base64, UTF-8 and ISO 8601 times with a narrower grammar than
 * the library calls beneath. Each parser answers nullopt unless the whole text fits; nothing is
 * trimmed or half-read. Most check the form by hand first and only then hand the text to Qt or the
 * standard library, while integers and times are computed here directly. The functions share no
 * state.
 */
#include "foundation/strict/Strict.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <limits>

namespace orvane::strict {

namespace {

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Reads `count` ASCII digits at `pos`; -1 when any is not a digit.
int digits(QStringView text, qsizetype pos, int count)
{
    // Keeps the reads in range, so a caller that gets a value of 0 or more also knows that `pos +
    // count` lies within the text.
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        if (!isDigit(c))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

bool isBase64Char(QChar c, bool url)
{
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    return url ? (u == '-' || u == '_') : (u == '+' || u == '/');
}

// Checks the characters and the padding of one base64 text; the decoder does the rest.
bool validBase64(const QString& text, bool url, bool paddingRequired)
{
    // Strips the trailing '=' so `end` counts data characters alone. An '=' further in is left to
    // the loop below, which refuses it as outside the alphabet.
    qsizetype end = text.size();
    int padding = 0;
    while (end > 0 && text.at(end - 1) == u'=') {
        --end;
        ++padding;
    }
    if (padding > 2)
        return false;
    for (qsizetype i = 0; i < end; ++i) {
        if (!isBase64Char(text.at(i), url))
            return false;
    }
    // Four characters carry three bytes, so a remainder of two or three gives one or two bytes. A
    // single leftover character holds six bits, too few for a byte.
    if (end % 4 == 1)
        return false;
    // Padding that is present has to be right even where it is optional. "QUI=" has end 3 and
    // padding 1, and (4 - 3) % 4 is 1, so it passes; "QUI" passes only when padding isn't
    // required. The outer % 4 turns the 4 of a full last group into 0.
    if (padding > 0 || paddingRequired) {
        if (text.size() % 4 != 0)
            return false;
        // Exactly the padding the data length calls for.
        if (padding != (4 - end % 4) % 4)
            return false;
    }
    return true;
}

} // namespace

std::optional<QUuid> parseUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    // Holds the text to the plain 8-4-4-4-12 form, since QUuid::fromString also takes braces.
    // Either letter case passes, and 36 zeros and dashes in that form give a null QUuid rather
    // than nullopt.
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text.at(i) != u'-' : !isHex(text.at(i)))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    return uuid;
}

std::optional<qint64> parseInt64(QStringView text)
{
    bool negative = false;
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate negatively so the most negative value fits too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Each digit is subtracted: "-12" goes 0, -1, -12. Either step reports overflow instead of
        // wrapping, and the text is refused.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, qint64(c - u'0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // 9223372036854775808 without a minus reaches the minimum without overflowing, but has no
    // positive counterpart, so negating it would overflow.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

std::optional<double> parseDouble(QStringView text)
{
    // Check the grammar first: from_chars alone takes "inf", "nan" and forms this reader refuses.
    QByteArray ascii;
    ascii.reserve(text.size());
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ascii.append(char(text[i++].unicode()));
        return i > start;
    };
    // A leading plus is accepted but not copied, because from_chars refuses one there. In the
    // exponent it takes a plus, so that sign is copied below.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            ascii.append('-');
        ++i;
    }
    // Digits are needed before the point and, below, after it, so ".5" and "5." are both refused.
    if (!digits())
        return std::nullopt;
    if (i < text.size() && text[i] == u'.') {
        ascii.append('.');
        ++i;
        if (!digits())
            return std::nullopt;
    }
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ascii.append('e');
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ascii.append(char(text[i++].unicode()));
        if (!digits())
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // A well-formed number can still be out of range: "1e999" passes the grammar and is refused
    // here.
    if (error != std::errc() || end != ascii.constData() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString uuidString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString newUuidString()
{
    return uuidString(QUuid::createUuid());
}

std::optional<QByteArray> base64Decode(const QString& text)
{
    // Standard base64 must be padded; the URL form below may leave the padding out, as
    // base64UrlEncode does.
    if (!validBase64(text, false, true))
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

std::optional<QByteArray> base64UrlDecode(const QString& text)
{
    if (!validBase64(text, true, false))
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64UrlEncoding
                                                                      | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

QString base64UrlEncode(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<qint64> parseIso8601MSecs(QStringView text)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)
    if (text.size() < 20)
        return std::nullopt;
    // The length check above covers the shortest form, 19 characters and a zone, so the fixed
    // positions up to 18 can be read without further checks.
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    if (text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T' || text.at(13) != u':' || text.at(16) != u':')
        return std::nullopt;

    qsizetype pos = 19;
    int millis = 0;
    if (pos < text.size() && text.at(pos) == u'.') {
        ++pos;
        const qsizetype start = pos;
        while (pos < text.size() && isDigit(text.at(pos))) {
            // Finer digits than milliseconds are dropped.
            if (pos - start < 3)
                millis = millis * 10 + (text.at(pos).unicode() - '0');
            ++pos;
        }
        const qsizetype count = pos - start;
        if (count == 0)
            return std::nullopt;
        // Scales a short fraction up to milliseconds: ".5" reads as 5 and becomes 500, while
        // ".1239" stops at 123.
        for (qsizetype i = count; i < 3; ++i)
            millis *= 10;
    }

    if (pos >= text.size())
        return std::nullopt;
    int offsetSeconds = 0;
    const QChar zone = text.at(pos);
    if (zone == u'Z') {
        ++pos;
    } else if (zone == u'+' || zone == u'-') {
        const int oh = digits(text, pos + 1, 2);
        const int om = digits(text, pos + 4, 2);
        // The order matters: `om` is -1 unless the text reaches `pos + 6`, so the colon at `pos +
        // 3` is read only when it is inside the text.
        if (oh < 0 || om < 0 || text.at(pos + 3) != u':' || oh > 23 || om > 59)
            return std::nullopt;
        // Seconds ahead of UTC, subtracted further down: 12:00+02:00 is 10:00 UTC.
        offsetSeconds = (oh * 3600 + om * 60) * (zone == u'-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    // A proleptic Gregorian date as QDate takes it: there is no year 0.
    if (year == 0 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    // Days since 1970-01-01 of a civil date (the days-from-civil algorithm), without going through QDate: many
    // rows' times are read in one go.
    const int y = month <= 2 ? year - 1 : year;
    // `y` is at least 0, as year 1 in January gives 0, so plain division needs no correction for
    // negative years.
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    // Counts the year from March, so a leap day falls at its end and the month lengths follow one
    // formula. For 1970-01-01, `y` is 1969, the era 4, the year of era 369 and the day of year
    // 306. That makes day 135080 of the era, and 4 * 146097 + 135080 - 719468 is 0.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const qint64 days = qint64(era) * 146097 + dayOfEra - 719468;
    const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    // The fraction counts forward before 1970 too: 1969-12-31T23:59:59.500Z is -1 * 1000 + 500, or
    // -500.
    return seconds * 1000 + millis;
}

std::optional<QDateTime> parseIso8601(const QString& text)
{
    const std::optional<qint64> msecs = parseIso8601MSecs(text);
    if (!msecs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC);
}

QString formatIso8601(const QDateTime& dt, bool withMilliseconds)
{
    // Converted first, so the fixed 'Z' holds for a time given in any zone. Without milliseconds
    // the fraction is dropped, not rounded.
    const QDateTime utc = dt.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    QString out = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                    t.second());
    if (withMilliseconds)
        out += QString::asprintf(".%03d", t.msec());
    out += u'Z';
    return out;
}

} // namespace orvane::strict
