/*
 * Decides whether a mandate's text fields have exactly the accepted spelling. Each check reads the
 * whole text and answers yes or no without trimming or correcting it, so one value cannot pass in
 * two spellings. Origins are split into labels, amounts are compared in minor units, and
 * scalarCount and isBlank step through text with nextCodePoint so that a surrogate pair counts
 * once.
 */
#include "mandate/MandateFormat.h"

#include "mandate/PayableAmount.h"

#include "foundation/strict/Strict.h"

namespace orvane::mandate_format {

namespace {

bool isLowerAlpha(QChar c)
{
    return c >= u'a' && c <= u'z';
}

// Only the ASCII digits. QChar::isDigit would also accept the decimal digits of other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isLabelChar(QChar c)
{
    return isLowerAlpha(c) || isDigit(c) || c == u'-';
}

// [a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?
bool isLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63)
        return false;
    if (label.front() == u'-' || label.back() == u'-')
        return false;
    for (QChar c : label)
        if (!isLabelChar(c))
            return false;
    return true;
}

// [a-z]{2,63} | xn--<label>
bool isLastLabel(QStringView label)
{
    // The 63-character limit applies to what follows the prefix, and that part may hold digits and
    // hyphens, which a plain last label may not.
    if (label.startsWith(u"xn--"))
        return isLabel(label.sliced(4));
    if (label.size() < 2 || label.size() > 63)
        return false;
    for (QChar c : label)
        if (!isLowerAlpha(c))
            return false;
    return true;
}

// The trimmed set: Zs, Zl, Zp, U+0009 to U+000D and U+0085.
bool isTrimmed(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString lowercaseUuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

bool isLowercaseUuidText(const QString& text)
{
    // Parsing alone would let other spellings through. Writing the UUID back and comparing refuses
    // upper-case letters, for example.
    const auto uuid = strict::parseUuid(text);
    return uuid && lowercaseUuidText(*uuid) == text;
}

bool isOriginText(QStringView text)
{
    static constexpr QStringView scheme = u"https://";
    if (!text.startsWith(scheme))
        return false;
    const QStringView host = text.sliced(scheme.size());
    const qsizetype lastDot = host.lastIndexOf(u'.');
    if (lastDot < 0)
        return false;
    if (!isLastLabel(host.sliced(lastDot + 1)))
        return false;
    // Every label before the last one is followed by a dot; an empty label fails.
    qsizetype start = 0;
    // For "shop.example.com" lastDot is 12: the loop checks "shop" (start 0, dot 4) and "example"
    // (start 5, dot 12), then stops at start 13. The search always finds a dot because start never
    // passes lastDot inside the loop.
    while (start <= lastDot) {
        const qsizetype dot = host.indexOf(u'.', start);
        if (!isLabel(host.sliced(start, dot - start)))
            return false;
        start = dot + 1;
    }
    return true;
}

bool isAudienceText(QStringView text, LoopbackAudience loopback)
{
    return isOriginText(text) || (loopback == LoopbackAudience::accepted && isLoopbackOrigin(text));
}

bool isLoopbackOrigin(QStringView text)
{
    static constexpr QStringView scheme = u"http://";
    if (!text.startsWith(scheme))
        return false;
    QStringView rest = text.sliced(scheme.size());
    bool hostFound = false;
    for (QStringView host : {QStringView(u"127.0.0.1"), QStringView(u"localhost"), QStringView(u"[::1]")}) {
        if (rest.startsWith(host)) {
            rest = rest.sliced(host.size());
            hostFound = true;
            break;
        }
    }
    if (!hostFound)
        return false;
    if (rest.isEmpty())
        return true;
    if (!rest.startsWith(u':'))
        return false;
    const QStringView port = rest.sliced(1);
    // Five digits at most keep toInt below in range (99999 at the highest), and refusing a leading
    // zero rules out port 0 as well as "080".
    if (port.isEmpty() || port.size() > 5 || port.front() == u'0')
        return false;
    for (QChar c : port)
        if (!isDigit(c))
            return false;
    return port.toInt() <= 65535;
}

bool isMoneyText(QStringView text)
{
    const qsizetype point = text.indexOf(u'.');
    // The size test leaves exactly two characters after the point: "12.50" has its point at 2 and
    // a size of 5.
    if (point < 1 || point > 10 || text.size() != point + 3)
        return false;
    const QStringView whole = text.first(point);
    if (whole.size() > 1 && whole.front() == u'0')
        return false;
    for (QChar c : whole)
        if (!isDigit(c))
            return false;
    if (!isDigit(text[point + 1]) || !isDigit(text[point + 2]))
        return false;
    // At most ten digits before the point: the minor units fit 64 bits.
    const qint64 minor = whole.toLongLong() * 100 + text.sliced(point + 1).toInt();
    // "1000000.00" gives 100000000 and passes; "1000000.01" gives 100000001 and is refused.
    return minor <= static_cast<qint64>(kMaxPayableAmount) * 100;
}

bool isTotalText(QStringView text)
{
    // Comparing with one text is enough, since isMoneyText refuses "00.00" and so leaves "0.00" as
    // the only way to write zero.
    return isMoneyText(text) && text != u"0.00";
}

bool isCurrencyText(QStringView text)
{
    if (text.size() != 3)
        return false;
    for (QChar c : text)
        if (c < u'A' || c > u'Z')
            return false;
    return true;
}

qsizetype scalarCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++count)
        nextCodePoint(text, i);
    return count;
}

bool isBlank(QStringView text)
{
    // Empty text counts as blank, because the loop never runs.
    for (qsizetype i = 0; i < text.size();)
        if (!isTrimmed(nextCodePoint(text, i)))
            return false;
    return true;
}

} // namespace orvane::mandate_format
