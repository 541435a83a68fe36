#pragma once

#include "foundation/BinaryPlist.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <ostream>
#include <utility>
#include <vector>

namespace orvane {

// How a binary property list was laid out, for tests that check the writer's choices.
struct BinaryPlistLayout {
    int offsetWidth = 0;
    int referenceWidth = 0;
    quint64 objectCount = 0;
    QStringList asciiTexts;                       // texts stored as ASCII strings, keys included, in reading order
    QStringList utf16Texts;                       // texts stored as UTF-16 strings
    std::vector<std::pair<qint64, int>> integers; // each integer object with its width in bytes
};

// Reads a "bplist00" file of dictionaries, arrays, ASCII and UTF-16 texts, integers and Booleans,
// checking the header, the trailer and every offset and reference against the data.
std::expected<PlistValue, QString> readBinaryPlist(const QByteArray& data, BinaryPlistLayout* layout = nullptr);

// Readable test failures: the value as a compact JSON-like text.
void PrintTo(const PlistValue& value, std::ostream* os);

} // namespace orvane
