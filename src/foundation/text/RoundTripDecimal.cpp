#include "foundation/text/RoundTripDecimal.h"

#include <charconv>

namespace orvane {

QString roundTripDecimal(double value)
{
    char buffer[32]; // the longest shortest form has 24 characters ("-2.2250738585072014e-308")
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace orvane
