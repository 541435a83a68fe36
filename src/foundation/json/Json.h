#pragma once

// Strict JSON decoding with the semantics of a keyed decoder: required keys of an exact JSON type,
// optional keys (absent or null), arrays and maps of decodable values, exact 64-bit integers.
// Errors carry the coding path and a reason, never the input.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::json {

struct DecodeError {
    enum class Kind { KeyNotFound, TypeMismatch, ValueNotFound, DataCorrupted };

    Kind kind = Kind::DataCorrupted;
    QStringList path; // coding path, outermost first: {"items", "[2]", "price"}
    QString reason;   // what was expected; never the value itself

    QString pathString() const; // "items[2].price", "" at the top
    QString description() const;

    DecodeError prefixed(const QString& component) const;

    static DecodeError keyNotFound(const QString& key);
    static DecodeError typeMismatch(const QString& expected);
    static DecodeError valueNotFound(const QString& expected);
    static DecodeError corrupted(const QString& reason);
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// How a value of T is read from JSON. Specialised below for the JSON scalars and containers;
// any type with `static Decoded<T> decode(const QJsonValue&)` works too.
template <class T>
struct Decoder;

// clang-format off: clang-format 14 breaks concepts and requires-clauses apart
template <class T>
concept HasStaticDecode = requires(const QJsonValue& v)
{
    {
        T::decode(v)
        } -> std::same_as<Decoded<T>>;
};
// clang-format on

template <HasStaticDecode T>
struct Decoder<T> {
    static Decoded<T> decode(const QJsonValue& v) { return T::decode(v); }
};

const char* jsonTypeName(const QJsonValue& v);

// The error for `found` where a value of the `expected` JSON type belongs: ValueNotFound for null,
// TypeMismatch naming both types otherwise.
DecodeError mismatch(const QJsonValue& found, const char* expected);

template <>
struct Decoder<bool> {
    static Decoded<bool> decode(const QJsonValue& v);
};
template <>
struct Decoder<QString> {
    static Decoded<QString> decode(const QJsonValue& v);
};
template <>
struct Decoder<double> {
    static Decoded<double> decode(const QJsonValue& v);
};
template <>
struct Decoder<qint64> {
    static Decoded<qint64> decode(const QJsonValue& v);
};
template <>
struct Decoder<int> {
    static Decoded<int> decode(const QJsonValue& v);
};
template <>
struct Decoder<QJsonObject> {
    static Decoded<QJsonObject> decode(const QJsonValue& v);
};
template <>
struct Decoder<QJsonArray> {
    static Decoded<QJsonArray> decode(const QJsonValue& v);
};
template <>
struct Decoder<QJsonValue> {
    static Decoded<QJsonValue> decode(const QJsonValue& v) { return v; }
};

// A nullable value: null → nullopt. (As a key's type: absent or null → nullopt.)
template <class T>
struct Decoder<std::optional<T>> {
    static Decoded<std::optional<T>> decode(const QJsonValue& v)
    {
        if (v.isNull() || v.isUndefined())
            return std::optional<T>{};
        auto inner = Decoder<T>::decode(v);
        if (!inner)
            return std::unexpected(inner.error());
        return std::optional<T>(std::move(*inner));
    }
};

// The elements an array's records are given room for before they are read: an array of a million tiny elements ("0,")
// that are no records takes no gigabytes; past it the list grows as records are read.
template <class T>
qsizetype roomForRecords(const QJsonArray& a)
{
    constexpr qsizetype kMostBytes = 16 * 1024 * 1024;
    return std::min(a.size(), std::max<qsizetype>(kMostBytes / qsizetype(sizeof(T)), 1));
}

template <class T>
Decoded<QList<T>> decodeArray(const QJsonValue& v)
{
    if (!v.isArray())
        return std::unexpected(v.isNull() ? DecodeError::valueNotFound("array") : DecodeError::typeMismatch("array"));
    const QJsonArray a = v.toArray();
    QList<T> out;
    out.reserve(roomForRecords<T>(a));
    for (qsizetype i = 0; i < a.size(); ++i) {
        auto e = Decoder<T>::decode(a.at(i));
        if (!e)
            return std::unexpected(e.error().prefixed(QStringLiteral("[%1]").arg(i)));
        out.append(std::move(*e));
    }
    return out;
}

template <class T>
struct Decoder<QList<T>> {
    static Decoded<QList<T>> decode(const QJsonValue& v) { return decodeArray<T>(v); }
};

// A list whose elements that do not decode are left out and counted: one element the app can't use costs that element
// only. The value itself must still be an array, and one of whose elements none decodes is refused as the first of
// them is: those are no elements of this kind at all (a changed format, not an odd one). So is one whose first
// `kLeadingElementsNoneRead` elements none decodes, there: a million rows of a changed format cost a thousand rows'
// reading, not a million.
inline constexpr qint64 kLeadingElementsNoneRead = 1000;

template <class T>
struct SkippingList {
    QList<T> items;
    qint64 skipped = 0;

    bool operator==(const SkippingList&) const = default;
};

template <class T>
struct Decoder<SkippingList<T>> {
    static Decoded<SkippingList<T>> decode(const QJsonValue& v)
    {
        if (!v.isArray())
            return std::unexpected(v.isNull() ? DecodeError::valueNotFound("array")
                                              : DecodeError::typeMismatch("array"));
        const QJsonArray a = v.toArray();
        SkippingList<T> out;
        out.items.reserve(roomForRecords<T>(a));
        std::optional<DecodeError> first;
        for (qsizetype i = 0; i < a.size(); ++i) {
            auto e = Decoder<T>::decode(a.at(i));
            if (e) {
                out.items.append(std::move(*e));
                continue;
            }
            if (!first)
                first = e.error().prefixed(QStringLiteral("[%1]").arg(i));
            if (++out.skipped >= kLeadingElementsNoneRead && out.items.isEmpty())
                break;
        }
        if (out.items.isEmpty() && first)
            return std::unexpected(std::move(*first));
        return out;
    }
};

template <class T>
struct Decoder<std::vector<T>> {
    static Decoded<std::vector<T>> decode(const QJsonValue& v)
    {
        auto list = decodeArray<T>(v);
        if (!list)
            return std::unexpected(list.error());
        return std::vector<T>(std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
    }
};

template <class T>
struct Decoder<QMap<QString, T>> {
    static Decoded<QMap<QString, T>> decode(const QJsonValue& v)
    {
        if (!v.isObject())
            return std::unexpected(v.isNull() ? DecodeError::valueNotFound("object")
                                              : DecodeError::typeMismatch("object"));
        const QJsonObject o = v.toObject();
        QMap<QString, T> out;
        for (auto it = o.begin(); it != o.end(); ++it) {
            auto e = Decoder<T>::decode(it.value());
            if (!e)
                return std::unexpected(e.error().prefixed(it.key()));
            out.insert(it.key(), std::move(*e));
        }
        return out;
    }
};

template <class T>
struct Decoder<std::map<QString, T>> {
    static Decoded<std::map<QString, T>> decode(const QJsonValue& v)
    {
        auto m = Decoder<QMap<QString, T>>::decode(v);
        if (!m)
            return std::unexpected(m.error());
        return std::map<QString, T>(m->begin(), m->end());
    }
};

template <class T>
Decoded<T> decode(const QJsonValue& v)
{
    return Decoder<T>::decode(v);
}

// Parses bytes as one JSON document (object or array at the top) and decodes it.
// A parse failure is DataCorrupted at the top, with Qt's parser message but no input.
Decoded<QJsonValue> parse(const QByteArray& bytes);

// The whole of `bytes` as one JSON value of any kind (a bare null included), as Qt's parser reads it written inside an
// array: how a reply body is read. Two values, or none, are not one value; the error never quotes the bytes.
Decoded<QJsonValue> parseValue(const QByteArray& bytes);

template <class T>
Decoded<T> decodeBytes(const QByteArray& bytes)
{
    auto v = parse(bytes);
    if (!v)
        return std::unexpected(v.error());
    return Decoder<T>::decode(*v);
}

// Reads the keys of one object in turn, keeping the first error:
//
//   ObjectReader r(value);
//   r.read("suggestion_id", card.suggestionId);
//   r.read("note", card.note);          // std::optional member: absent or null → nullopt
//   return r.finish(std::move(card));
class ObjectReader {
public:
    explicit ObjectReader(const QJsonValue& value);

    bool ok() const { return !m_error.has_value(); }
    const QJsonObject& object() const { return m_object; }
    bool contains(const QString& key) const { return m_object.contains(key); }
    // Present and not null.
    bool hasValue(const QString& key) const;

    template <class T>
    ObjectReader& read(const QString& key, T& out)
    {
        if (m_error)
            return *this;
        const QJsonValue v = m_object.value(key);
        if constexpr (IsOptional<T>::value) {
            if (v.isUndefined() || v.isNull()) {
                out.reset();
                return *this;
            }
        } else {
            if (v.isUndefined()) {
                m_error = DecodeError::keyNotFound(key);
                return *this;
            }
        }
        auto d = Decoder<T>::decode(v);
        if (!d)
            m_error = d.error().prefixed(key);
        else
            out = std::move(*d);
        return *this;
    }

    // Absent or null keeps `out` as it is (a default value).
    template <class T>
    ObjectReader& readOr(const QString& key, T& out)
    {
        if (m_error || !hasValue(key))
            return *this;
        return read(key, out);
    }

    // Every entry of a field table (json/Fields.h) into `out`.
    template <class Table, class R>
    ObjectReader& readFields(const Table& table, R& out)
    {
        if (!m_error)
            m_error = table.read(m_object, out);
        return *this;
    }

    // Records an error of the caller's own check at `key`.
    void fail(const QString& key, const QString& reason);

    template <class T>
    Decoded<T> finish(T&& value)
    {
        if (m_error)
            return std::unexpected(*m_error);
        return std::forward<T>(value);
    }

    const std::optional<DecodeError>& error() const { return m_error; }

private:
    template <class U>
    struct IsOptional : std::false_type {
    };
    template <class U>
    struct IsOptional<std::optional<U>> : std::true_type {
    };

    QJsonObject m_object;
    std::optional<DecodeError> m_error;
};

// Encoding helpers: optional values are left out when absent (never written as null),
// matching a keyed encoder's encodeIfPresent.
inline QJsonValue toJson(bool v)
{
    return v;
}
inline QJsonValue toJson(const QString& v)
{
    return v;
}
inline QJsonValue toJson(double v)
{
    return v;
}
inline QJsonValue toJson(qint64 v)
{
    return QJsonValue(v);
}
inline QJsonValue toJson(int v)
{
    return QJsonValue(v);
}
inline QJsonValue toJson(const QJsonObject& v)
{
    return v;
}
inline QJsonValue toJson(const QJsonArray& v)
{
    return v;
}
inline QJsonValue toJson(const QJsonValue& v)
{
    return v;
}

// clang-format off: clang-format 14 breaks concepts and requires-clauses apart
template <class T>
requires requires(const T& t)
{
    {
        t.encode()
        } -> std::convertible_to<QJsonValue>;
}
QJsonValue toJson(const T& v)
// clang-format on
{
    return v.encode();
}

template <class T>
QJsonValue toJson(const QList<T>& list)
{
    QJsonArray a;
    for (const auto& e : list)
        a.append(toJson(e));
    return a;
}

template <class T>
QJsonValue toJson(const SkippingList<T>& list)
{
    return toJson(list.items);
}

template <class T>
QJsonValue toJson(const std::vector<T>& list)
{
    QJsonArray a;
    for (const auto& e : list)
        a.append(toJson(e));
    return a;
}

template <class T>
QJsonValue toJson(const QMap<QString, T>& map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), toJson(it.value()));
    return o;
}

template <class T>
void put(QJsonObject& o, const QString& key, const T& v)
{
    o.insert(key, toJson(v));
}

template <class T>
void put(QJsonObject& o, const QString& key, const std::optional<T>& v)
{
    if (v)
        o.insert(key, toJson(*v));
}

// Compact UTF-8 bytes of a value (not for signed text: see the canonical writer of the mandates).
QByteArray compactBytes(const QJsonObject& o);
QByteArray compactBytes(const QJsonArray& a);

// The JSON object in the file at `path`; absent when it cannot be read or holds anything else.
std::optional<QJsonObject> readObjectFile(const QString& path);

} // namespace orvane::json
