#pragma once

// Whole-text checks of a mandate's fields. Hand-written matchers that accept exactly what the
// patterns in the comments accept, so no regex engine's dialect or Unicode mode can widen them.

#include <QString>
#include <QStringView>
#include <QUuid>

namespace orvane {

// Whether a mandate may name a cloud API on this computer's loopback address over plain http. Only
// whoever knows that the configured API is such a server (the local mode) accepts it.
enum class LoopbackAudience { refused, accepted };

} // namespace orvane

namespace orvane::mandate_format {

// Parses as a UUID and its lower-case canonical text is exactly `text`.
bool isLowercaseUuidText(const QString& text);
QString lowercaseUuidText(const QUuid& uuid);

// \Ahttps://(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?:[a-z]{2,63}|xn--[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)\z
bool isOriginText(QStringView text);
// The origin of a server on this computer's loopback address:
// \Ahttp://(?:127\.0\.0\.1|localhost|\[::1\])(?::[1-9][0-9]{0,4})?\z with a port of at most 65535.
bool isLoopbackOrigin(QStringView text);
// An origin text; a loopback origin too where `loopback` accepts it.
bool isAudienceText(QStringView text, LoopbackAudience loopback);
// \A(?:0|[1-9][0-9]{0,9})\.[0-9]{2}\z and at most kMaxPayableAmount: the pattern alone would let a mandate bind
// amounts no store charges.
bool isMoneyText(QStringView text);
// Money text above "0.00": a total.
bool isTotalText(QStringView text);
// \A[A-Z]{3}\z
bool isCurrencyText(QStringView text);

// The code point at `i` (a surrogate pair read as one; a lone surrogate as itself), moving `i` past it.
inline char32_t nextCodePoint(QStringView text, qsizetype& i)
{
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

// Unicode scalar values (a surrogate pair counts once).
qsizetype scalarCount(QStringView text);
// Nothing left once white space and line breaks are trimmed from both ends.
bool isBlank(QStringView text);

} // namespace orvane::mandate_format
