#pragma once

#include <QString>

namespace orvane::strict {

// Text equality and order as the server's ids and keys are compared: canonically equivalent texts are equal (composed
// and decomposed forms match), and order is by Unicode scalar values of the composed form, so ASCII ids sort bytewise.
// Case and blanks always count.
bool textEqual(const QString& a, const QString& b);
bool textLess(const QString& a, const QString& b);

// The composed form used as a key wherever ids are looked up.
QString textKey(const QString& text);

} // namespace orvane::strict
