#pragma once

#include <QString>

namespace orvane {

// The shortest text that reads back as the same double, whatever the process's locale: "19.5", "0.1", "2", "1e-07",
// "1e+21" (exponent form where it is shorter).
QString roundTripDecimal(double value);

} // namespace orvane
