/*
 * Narrows two indexes past blanks; the second loop stops at `begin`, so an all-blank text gives an
 * empty one.
 */
#include "foundation/text/Trim.h"

namespace orvane {

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace orvane
