#pragma once

// A streaming writer of compact JSON, byte for byte what QJsonDocument's compact form gives for the same
// value (keys in order, the same number and string forms), without building the QJsonObject tree first. One
// character is written otherwise: U+FEFF goes as the escape "\ufeff", where that writer puts its UTF-8 bytes. Qt's
// parser (and so the fast reader) drops a byte order mark that opens a text written without escapes, so a text opening
// with U+FEFF, such as an id, would read back as another text.
// Records are written from their field table (json/Fields.h):
//
//   void Relationship::encodeCompact(json::CompactWriter& out) const { json::writeCompact(kFields, out, *this); }

#include "foundation/json/FastReader.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QMap>
#include <QString>

namespace orvane::json {

class CompactWriter {
public:
    explicit CompactWriter(QByteArray& out)
        : m_out(out)
    {
    }

    void beginArray();
    void endArray();
    void beginObject();
    void endObject();
    void key(QLatin1StringView key);
    void key(const QString& key);

    void value(bool v);
    void value(qint64 v);
    void value(int v) { value(static_cast<qint64>(v)); }
    void value(double v);
    void value(const QString& v);
    void null();
    // A value already in compact JSON.
    void raw(const QByteArray& json);

private:
    void separate();
    void string(QStringView text);

    QByteArray& m_out;
    bool m_needsComma = false;
};

// clang-format off: clang-format 14 breaks concepts and requires-clauses apart
template <class T>
concept HasCompactEncode = requires(const T& v, CompactWriter& w)
{
    v.encodeCompact(w);
};
// clang-format on

template <class T>
void writeCompactValue(CompactWriter& w, const QList<T>& list);
template <class T>
void writeCompactValue(CompactWriter& w, const std::vector<T>& list);
template <class T>
void writeCompactValue(CompactWriter& w, const QMap<QString, T>& map);

inline void writeCompactValue(CompactWriter& w, bool v)
{
    w.value(v);
}
inline void writeCompactValue(CompactWriter& w, qint64 v)
{
    w.value(v);
}
inline void writeCompactValue(CompactWriter& w, int v)
{
    w.value(v);
}
inline void writeCompactValue(CompactWriter& w, double v)
{
    w.value(v);
}
inline void writeCompactValue(CompactWriter& w, const QString& v)
{
    w.value(v);
}
void writeCompactValue(CompactWriter& w, const QJsonValue& v);
inline void writeCompactValue(CompactWriter& w, const QJsonObject& v)
{
    w.raw(compactBytes(v));
}
inline void writeCompactValue(CompactWriter& w, const QJsonArray& v)
{
    w.raw(compactBytes(v));
}

template <HasCompactEncode T>
void writeCompactValue(CompactWriter& w, const T& v)
{
    v.encodeCompact(w);
}

// Records with only a QJsonObject encoding.
// clang-format off: clang-format 14 breaks concepts and requires-clauses apart
template <class T>
requires(!HasCompactEncode<T>) && requires(const T& t)
{
    {
        t.encode()
        } -> std::convertible_to<QJsonValue>;
}
void writeCompactValue(CompactWriter& w, const T& v)
// clang-format on
{
    writeCompactValue(w, QJsonValue(v.encode()));
}

template <class T>
void writeCompactValue(CompactWriter& w, const QList<T>& list)
{
    w.beginArray();
    for (const T& e : list)
        writeCompactValue(w, e);
    w.endArray();
}

template <class T>
void writeCompactValue(CompactWriter& w, const std::vector<T>& list)
{
    w.beginArray();
    for (const T& e : list)
        writeCompactValue(w, e);
    w.endArray();
}

template <class T>
void writeCompactValue(CompactWriter& w, const QMap<QString, T>& map)
{
    w.beginObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        w.key(it.key());
        writeCompactValue(w, it.value());
    }
    w.endObject();
}

namespace detail {

template <std::size_t I, class R, class Tuple>
void writeCompactEntry(const Tuple& entries, CompactWriter& out, const R& record)
{
    const auto& entry = std::get<I>(entries);
    const auto& value = record.*(entry.member);
    using M = std::remove_cvref_t<decltype(value)>;
    if constexpr (IsStdOptional<M>::value) {
        if (value) {
            out.key(entry.key);
            writeCompactValue(out, *value);
        } else if (entry.whenEmpty == WhenEmpty::Null || entry.presence == Presence::Required) {
            out.key(entry.key);
            out.null();
        }
    } else {
        out.key(entry.key);
        writeCompactValue(out, value);
    }
}

} // namespace detail

// Every entry of `table` for `in`, as Fields::encode writes it, keys in order.
template <class R, class... F>
void writeCompact(const Fields<R, F...>& table, CompactWriter& w, const R& in)
{
    constexpr std::size_t N = sizeof...(F);
    using Writer = void (*)(const std::tuple<F...>&, CompactWriter&, const R&);
    static constexpr auto writers = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<Writer, N>{&detail::writeCompactEntry<I, R, std::tuple<F...>>...};
    }
    (std::index_sequence_for<F...>{});

    const detail::FastKeyIndex<N>* index = detail::keyIndexOf(table);
    if (!index) {
        writeCompactValue(w, QJsonValue(table.encode(in)));
        return;
    }
    w.beginObject();
    for (std::size_t k = 0; k < N; ++k)
        writers[index->entry(k)](table.entries(), w, in);
    w.endObject();
}

// The compact bytes of a list of records.
template <class T>
QByteArray compactBytesOf(const QList<T>& records, qsizetype reserve = 0)
{
    QByteArray out;
    out.reserve(reserve);
    CompactWriter w(out);
    writeCompactValue(w, records);
    return out;
}

} // namespace orvane::json
