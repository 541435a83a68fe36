#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace orvane::strict {

// Canonical 8-4-4-4-12 hex text, any case, nothing else (QUuid::fromString alone also takes braces).
std::optional<QUuid> parseUuid(const QString& text);
// Upper-case canonical text, as Foundation's UUID().uuidString.
QString uuidString(const QUuid& uuid);
QString newUuidString();

// An optional "+" or "-", then ASCII digits only (at least one), within the signed 64-bit range.
std::optional<qint64> parseInt64(QStringView text);
// A decimal number in the C locale making up the whole text: an optional sign, ASCII digits, an optional "."
// with digits, an optional exponent. No blanks, "inf", "nan" or hex; a value beyond the double range either way
// (overflow or underflow) does not read either.
std::optional<double> parseDouble(QStringView text);

// Standard base64 with padding; rejects whitespace, the URL alphabet and bad padding.
std::optional<QByteArray> base64Decode(const QString& text);
// base64url; padding optional; rejects whitespace and the standard alphabet's "+" and "/".
std::optional<QByteArray> base64UrlDecode(const QString& text);
QString base64UrlEncode(const QByteArray& data); // no padding

// The bytes as UTF-8, or nothing when any of them (a cut-off sequence at the end too) is not valid.
std::optional<QString> decodeUtf8(const QByteArray& bytes);

// RFC 3339 / ISO 8601 date-time with a time zone ("Z" or ±hh:mm), optional fractional seconds.
// Rejects what Qt's parser wrongly takes: missing zone, out-of-range fields, trailing text.
std::optional<QDateTime> parseIso8601(const QString& text);
// The same time as milliseconds since 1970-01-01T00:00:00Z, without a QDateTime: for reading many rows' times.
std::optional<qint64> parseIso8601MSecs(QStringView text);
// "2026-12-12T16:58:37Z" (UTC, whole seconds) or with milliseconds when asked.
QString formatIso8601(const QDateTime& dt, bool withMilliseconds = false);

} // namespace orvane::strict
