#pragma once

// One field table per record, from which both its decoding and its encoding come:
//
//   const auto kFields = json::fields<RestockCard>(
//       json::required("suggestion_id", &RestockCard::suggestionId),  // must be there, exact type
//       json::optional("price", &RestockCard::price),                 // std::optional: absent or null → nullopt
//       json::defaulted("brand", &RestockCard::brand));               // absent or null keeps the default
//
//   json::Decoded<RestockCard> RestockCard::decode(const QJsonValue& v) { return kFields.decode(v); }
//   QJsonObject RestockCard::encode() const { return kFields.encode(*this); }
//
// Decoding keeps the kit's strictness (exact types, 64-bit integers, coding paths, errors without
// the input) and stops at the first failing entry, in table order.

#include "foundation/json/Json.h"

#include <QLatin1StringView>

#include <tuple>

namespace orvane::json {

// How an entry's key is read.
enum class Presence : quint8 {
    Required,  // the key must be there; a std::optional member takes null as nullopt
    Optional,  // std::optional member: absent or null → nullopt
    Defaulted, // absent or null keeps the member's default value
};

// How an optional entry without a value is written.
enum class WhenEmpty : quint8 {
    LeftOut,
    Null,
};

namespace detail {

template <class T>
struct IsStdOptional : std::false_type {
};
template <class T>
struct IsStdOptional<std::optional<T>> : std::true_type {
};

} // namespace detail

template <class R, class M>
struct Field {
    QLatin1StringView key;
    M R::*member;
    Presence presence;
    WhenEmpty whenEmpty;

    // The entry's value from `o` into `out`; the error carries the coding path from this key on.
    std::optional<DecodeError> read(const QJsonObject& o, R& out) const
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() && presence == Presence::Required)
            return DecodeError::keyNotFound(QString(key));
        if ((v.isUndefined() || v.isNull()) && presence != Presence::Required) {
            if constexpr (detail::IsStdOptional<M>::value)
                (out.*member).reset();
            return std::nullopt;
        }
        auto d = Decoder<M>::decode(v);
        if (!d)
            return d.error().prefixed(QString(key));
        out.*member = std::move(*d);
        return std::nullopt;
    }

    void write(QJsonObject& o, const R& in) const
    {
        const M& value = in.*member;
        if constexpr (detail::IsStdOptional<M>::value) {
            if (value)
                o.insert(key, toJson(*value));
            else if (whenEmpty == WhenEmpty::Null || presence == Presence::Required)
                o.insert(key, QJsonValue(QJsonValue::Null));
        } else {
            o.insert(key, toJson(value));
        }
    }
};

// The key must be there with a value of the member's type. For a std::optional member the key must
// still be there, and null reads as nullopt (and nullopt is written as null).
template <class R, class M>
constexpr Field<R, M> required(const char* key, M R::*member)
{
    return {QLatin1StringView(key), member, Presence::Required, WhenEmpty::Null};
}

// Absent or null reads as nullopt; nullopt is left out when encoding unless `whenEmpty` says null.
template <class R, class M>
constexpr Field<R, std::optional<M>> optional(const char* key, std::optional<M> R::*member,
                                              WhenEmpty whenEmpty = WhenEmpty::LeftOut)
{
    return {QLatin1StringView(key), member, Presence::Optional, whenEmpty};
}

// Absent or null keeps the member's default value; the value is always written.
// clang-format off: clang-format 14 breaks concepts and requires-clauses apart
template <class R, class M>
requires(!detail::IsStdOptional<M>::value) constexpr Field<R, M> defaulted(const char* key, M R::*member)
// clang-format on
{
    return {QLatin1StringView(key), member, Presence::Defaulted, WhenEmpty::LeftOut};
}

template <class R, class... F>
class Fields {
public:
    constexpr explicit Fields(F... entries)
        : m_entries(entries...)
    {
    }

    // A default-constructed record with every entry read in table order.
    Decoded<R> decode(const QJsonValue& value) const
    {
        if (!value.isObject())
            return std::unexpected(mismatch(value, "object"));
        R out{};
        if (auto error = read(value.toObject(), out))
            return std::unexpected(std::move(*error));
        return out;
    }

    // A default-constructed record with each entry read on its own: an entry that fails keeps its member's default,
    // and only a value that is not an object fails (for records that fall back key by key).
    Decoded<R> decodeEach(const QJsonValue& value) const
    {
        if (!value.isObject())
            return std::unexpected(mismatch(value, "object"));
        const QJsonObject o = value.toObject();
        R out{};
        std::apply([&](const auto&... entry) { (void)(entry.read(o, out), ...); }, m_entries);
        return out;
    }

    // Every entry into `out`, stopping at the first failure (for records that add checks of their own).
    std::optional<DecodeError> read(const QJsonObject& o, R& out) const
    {
        std::optional<DecodeError> error;
        std::apply([&](const auto&... entry) { (void)((error = entry.read(o, out), !error) && ...); }, m_entries);
        return error;
    }

    QJsonObject encode(const R& in) const
    {
        QJsonObject o;
        write(o, in);
        return o;
    }

    void write(QJsonObject& o, const R& in) const
    {
        std::apply([&](const auto&... entry) { (entry.write(o, in), ...); }, m_entries);
    }

    const std::tuple<F...>& entries() const { return m_entries; }

private:
    std::tuple<F...> m_entries;
};

template <class R, class... M>
constexpr Fields<R, Field<R, M>...> fields(Field<R, M>... entries)
{
    return Fields<R, Field<R, M>...>(entries...);
}

} // namespace orvane::json
