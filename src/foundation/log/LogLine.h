#pragma once

#include <QString>

namespace orvane {

// `text` as one log line may hold it: line breaks, tabs and other control characters (C0, DEL, C1, U+2028, U+2029)
// and direction controls written as escapes ("\n", "\r", "\t", "\u202E"), so outside text in a line can neither
// start a line that looks like the app's own nor reorder the line on screen. Every line the app's log, the terminal
// and the system log write goes through it.
QString escapedForLog(const QString& text);

} // namespace orvane
