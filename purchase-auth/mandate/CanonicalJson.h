#pragma once

// The canonical JSON text that is signed and verified: keys in ascending order, no white space,
// only the escapes a string needs. Qt's serializer is never used for these bytes (it escapes
// differently and may change between versions).

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <map>
#include <optional>

namespace orvane {

// Orders keys by Unicode scalar value (byte order of their UTF-8).
struct CanonicalKeyOrder {
    bool operator()(const QString& a, const QString& b) const;
};

// Key → text value.
using CanonicalTextFields = std::map<QString, QString, CanonicalKeyOrder>;
// Key → an already written JSON fragment (a string, a number, null).
using CanonicalFragments = std::map<QString, QByteArray, CanonicalKeyOrder>;

// Every writer below refuses text that is not a sequence of Unicode scalar values (a lone or
// reversed UTF-16 surrogate): nothing stands in for it, since two different texts must never
// give the same signed bytes.

// One JSON string: `"` and `\` escaped, control characters as \b \t \n \f \r or \u00xx,
// everything from U+0020 up (the slash, U+007F, non-ASCII) as its raw UTF-8 bytes.
std::optional<QByteArray> canonicalJSONString(QStringView text);

// Every value through canonicalJSONString.
std::optional<CanonicalFragments> canonicalJSONFields(const CanonicalTextFields& fields);

// {"key":fragment,...} with the keys in ascending order; "{}" when empty.
std::optional<QByteArray> canonicalJSONObject(const CanonicalFragments& fragments);

// A signed 64-bit integer as a plain decimal: optional "-", no leading zeros, no fraction.
QByteArray canonicalJSONInteger(qint64 value);

} // namespace orvane
