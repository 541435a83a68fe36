#pragma once

#include <QString>

#include <optional>

namespace orvane {

// Outside text cut to at most `maxUnits` UTF-16 code units, at a character's end, with "…" for the rest; the same
// text, shared, when it fits. Laying out a text costs time in its length on the GUI thread, and no window shows more
// than these bounds, so no server's reply can hold the app up with a text of a megabyte.
QString boundedText(const QString& text, qsizetype maxUnits);
std::optional<QString> boundedText(const std::optional<QString>& text, qsizetype maxUnits);

// A name, a title or a store as one line shows it.
inline constexpr qsizetype kMaxNameUnits = 300;
// Running text: a summary, a reason, a chat reply, an error sentence.
inline constexpr qsizetype kMaxShownTextUnits = 8000;

} // namespace orvane
