#include "foundation/text/FixedDecimals.h"

#include <charconv>

namespace orvane {

QString fixedDecimals(double value, int decimals)
{
    // Qt's own fixed formatting rounds exact ties up; std::to_chars keeps printf's rounding.
    char buffer[400]; // the largest double in fixed notation, plus the decimals asked for here
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace orvane
