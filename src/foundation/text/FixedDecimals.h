#pragma once

#include <QString>

namespace orvane {

// `value` with exactly `decimals` digits after the point, as printf's "%.Nf" writes it in the C
// locale: correctly rounded from the exact binary value, ties to even (0.125 → "0.12"), never the
// process's decimal comma.
QString fixedDecimals(double value, int decimals);

} // namespace orvane
