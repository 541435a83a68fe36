#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <variant>
#include <vector>

namespace orvane {

// One value of a property list: a dictionary, an array, a text, an integer or a Boolean.
// Dictionaries keep their entries in the order given; the format gives the order no meaning.
struct PlistValue {
    using Array = std::vector<PlistValue>;
    using Dictionary = std::vector<std::pair<QString, PlistValue>>;

    std::variant<Dictionary, Array, QString, qint64, bool> value;

    PlistValue() = default;
    PlistValue(Dictionary d)
        : value(std::move(d))
    {
    }
    PlistValue(Array a)
        : value(std::move(a))
    {
    }
    PlistValue(QString s)
        : value(std::move(s))
    {
    }
    PlistValue(const char* s)
        : value(QString::fromUtf8(s))
    {
    }
    PlistValue(qint64 i)
        : value(i)
    {
    }
    PlistValue(int i)
        : value(qint64(i))
    {
    }
    PlistValue(bool b)
        : value(b)
    {
    }

    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value); }
    const Array* array() const { return std::get_if<Array>(&value); }
    const QString* text() const { return std::get_if<QString>(&value); }
    const qint64* integer() const { return std::get_if<qint64>(&value); }
    const bool* boolean() const { return std::get_if<bool>(&value); }

    // The value under `key` of a dictionary; null when this is no dictionary or the key is absent.
    const PlistValue* find(const QString& key) const;

    friend bool operator==(const PlistValue&, const PlistValue&) = default;
};

// The binary property-list format ("bplist00"), which neither Qt nor the standard library writes.
// Every value becomes its own object (no sharing of equal values); texts are ASCII strings when
// they are pure ASCII, else UTF-16BE strings.
QByteArray writeBinaryPlist(const PlistValue& root);

} // namespace orvane
