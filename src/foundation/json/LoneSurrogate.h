#pragma once

#include <QByteArray>

#include <optional>

namespace orvane::json {

// Where the first escaped lone surrogate stands inside a string of JSON `bytes`: a "\uD800" to "\uDBFF" not followed
// by an escaped low surrogate, or a "\uDC00" to "\uDFFF" not preceded by a high one. Such text is no Unicode (as raw
// invalid UTF-8 is not), though Qt's parser takes it; readers that must refuse it ask here.
std::optional<qsizetype> escapedLoneSurrogate(const QByteArray& bytes);

} // namespace orvane::json
