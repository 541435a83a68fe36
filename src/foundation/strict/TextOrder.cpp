#include "foundation/strict/TextOrder.h"

#include "foundation/text/UnicodeText.h"

#include <algorithm>

namespace orvane::strict {

QString textKey(const QString& text)
{
    // Plain ASCII is already in composed form; skip the normaliser on the common path.
    return isAscii(text) ? text : text.normalized(QString::NormalizationForm_C);
}

bool textEqual(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return textKey(a) == textKey(b);
}

bool textLess(const QString& a, const QString& b)
{
    // ASCII is composed already and its code units are its scalars: no normalising, no copies.
    if (isAscii(a) && isAscii(b))
        return a < b;
    const QString ka = textKey(a);
    const QString kb = textKey(b);
    // UTF-16 code-unit order puts surrogate pairs before U+E000…U+FFFF; compare scalars instead.
    const QList<uint> ua = ka.toUcs4();
    const QList<uint> ub = kb.toUcs4();
    return std::lexicographical_compare(ua.cbegin(), ua.cend(), ub.cbegin(), ub.cend());
}

} // namespace orvane::strict
