#pragma once

#include <QString>

namespace orvane {

enum class RelativeUnit { years, months, weeks, days, hours, minutes, seconds };

// US English, full unit names, always numeric: -1 days gives "1 day ago", 3 weeks "in 3 weeks".
// Pure; may run on any thread.
QString relativeDateTimeText(qint64 amount, RelativeUnit unit);

} // namespace orvane
