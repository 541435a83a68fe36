#pragma once

// How Qt's JSON parser, under the QJsonObject reader, reads the parts of a document that simdjson reads otherwise or
// refuses: the fast reader reads them by these rules. Plain functions over a document's bytes.

#include <QString>

#include <cstddef>
#include <string_view>

namespace orvane::json::detail {

// The text whose first byte follows its opening quote, unescaped into UTF-16 as the QJsonObject reader does it: each
// "\uXXXX" is its code unit, so a surrogate pair is the character and a lone surrogate stays that unit; any other
// escaped byte below 0x80 is the character of that number ("\q" is "q"). `end`, where given, is set to the closing
// quote. False on an escape that reader refuses. The bytes are UTF-8 with their closing quote (the parser checked).
bool textAsQJsonReads(const char* p, QString& out, const char** end = nullptr);

// A text value written without escapes as the QJsonObject reader gives it: Qt's parser keeps such a text as UTF-8,
// and QString::fromUtf8 drops a byte order mark that opens it (one in a text with an escape anywhere is kept, as is one
// opening a key: a key is compared as it is kept).
std::string_view plainTextAsQtReads(std::string_view utf8);

// UTF-8 into a QString, a byte order mark at its start kept as the character it is (QString::fromUtf8 drops it).
QString textKeepingByteOrderMark(std::string_view utf8);

// A number token (white space after it allowed) as Qt's parser reads it: a grammar looser than JSON's (".5", "-.5",
// "1.", "1.e5" are numbers to it, and an exponent takes any number of digits), and a decimal conversion that refuses a
// value past the largest double and one that rounds to zero from a digit that is not.
bool numberAsQtReads(std::string_view token, double& out);

// The levels of arrays and objects inside each other in `json`, one value.
int nestingOf(std::string_view json);

// What Qt's parser takes inside a string and simdjson's first pass refuses, written as escapes of the same characters:
// a raw control character, and a byte after a backslash that is a control character or from 0x80 on (Qt takes it as
// the character of that number, and reads the bytes after it on their own). The size of `bytes` so written: their own
// size when nothing is to be written so.
std::size_t sizeEscapedAsQtReads(std::string_view bytes);
// `bytes` so written into `out`, which holds sizeEscapedAsQtReads(bytes).
void writeEscapedAsQtReads(std::string_view bytes, char* out);

} // namespace orvane::json::detail
