#pragma once

// A fast reader for large JSON: the bytes are parsed by simdjson's on-demand parser and records are decoded
// straight from it through the same field tables as the QJsonObject reader (json/Fields.h). It reads what that reader
// reads of a reply body (json::parseValue: Qt's parser, the body written inside an array) and gives the same values:
// Qt's looser numbers (".5", "1.") and unknown escapes ("\q" is "q"), raw control characters inside strings, a lone
// surrogate escape kept as its UTF-16 unit, a number with an integral value read as an integer, the last value of a
// key given twice (whatever the values before it), nesting up to Qt's limit. What that reader refuses it refuses, and
// says why (fastReaderRefusal) in that reader's words where it knows them. simdjson itself is included by
// FastReader.cpp only.
//
// Numbers: simdjson finds them and reads plain integer literals (get_int64, exact to its 19 digits), but never gives a
// double. Debian 12's simdjson 3.0.1 overflows in get_double() on a decimal of 20 or more significant digits after
// "0." ("0.82000000000000000000" gives 0.0821..., without an error; reported upstream against 3.6.2 as simdjson
// issue 2093 and fixed there since). Every other number is converted from its text once, by std::from_chars (GCC 12's
// libstdc++: correctly rounded, out of range said, nothing allocated), as Qt's parser does (QtJsonRules.h:
// numberAsQtReads), and Qt's rules for integers follow from that value. A simdjson that reads the numbers of
// ReadersAgree (tests: random numbers of 1 to 40 significant digits) as Qt does may take its doubles back.
//
//   std::optional<T> readFastBytes<T>(bytes)          none where the document is refused
//   std::optional<QList<T>> readFastArray<T>(device)  a large array, a slice of elements at a time
//
// A record takes the fast road with a hook beside its decode (otherwise it is read through a QJsonValue):
//
//   static bool decodeFast(json::FastValue& value, Relationship& out);  // = json::readFast(kFields, value, out)

#include "foundation/json/Fields.h"
#include "foundation/json/JsonHooks.h"
#include "foundation/memory/LargePages.h"

#include <QByteArray>
#include <QIODevice>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace orvane::json {

class FastValue;
template <class Signature>
class FastVisitor;

namespace detail {

// The document of `size` bytes at `data`, which has room for `capacity` bytes, read as readFastDocument reads it.
bool readFastInput(const char* data, std::size_t size, std::size_t capacity, FastVisitor<bool(FastValue&)> visit);

} // namespace detail

// A callable taken by reference for one call (no allocation).
template <class Signature>
class FastVisitor;

template <class... Args>
class FastVisitor<bool(Args...)> {
public:
    // clang-format off: clang-format 14 breaks concepts and requires-clauses apart
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, FastVisitor>)
        FastVisitor(F& f) // NOLINT: binds any callable for the length of the call
                          // clang-format on
        : m_context(&f)
        , m_call([](void* context, Args... args) { return (*static_cast<F*>(context))(std::forward<Args>(args)...); })
    {
    }
    bool operator()(Args... args) const { return m_call(m_context, std::forward<Args>(args)...); }

private:
    void* m_context;
    bool (*m_call)(void*, Args...);
};

// The key of an object's member, as the document spells it.
class FastKey {
public:
    // Whether the key is `plain` (a text without escapes, such as a field table's key), compared in the document
    // without unescaping the key.
    bool is(std::string_view plain) const
    {
        return std::memcmp(m_raw, plain.data(), plain.size()) == 0 && m_raw[plain.size()] == '"';
    }
    // The key unescaped as the QJsonObject reader unescapes it, in UTF-8; false where the key is no JSON.
    bool text(std::string_view& out);

private:
    friend class FastValue;
    FastKey(void* field, const char* raw, std::string& unescaped)
        : m_field(field)
        , m_raw(raw)
        , m_unescaped(&unescaped)
    {
    }
    void* m_field;            // simdjson::ondemand::field
    const char* m_raw;        // the key's first byte; the document has its closing quote and padding after it
    std::string* m_unescaped; // holds a key unescaped by hand
};

// One JSON value of a document being read by the fast reader. Read once, in document order. Every
// function answers false where the fast reader gives up.
class FastValue {
public:
    bool isNull();
    bool read(bool& out);
    bool read(QString& out);
    bool read(qint64& out); // a plain integer literal that fits 64 bits
    bool read(double& out);
    // Each member of an object, in document order, with its key.
    bool forEachField(FastVisitor<bool(FastKey&, FastValue&)> visit);
    // Each element of an array.
    bool forEachElement(FastVisitor<bool(FastValue&)> visit);
    // How many elements the array holds, read ahead without taking any of them (so a list is sized once).
    bool countElements(std::size_t& out);
    // The bytes of the whole document this value is in.
    std::size_t documentBytes() const;
    // Reads the value through and drops it, checking every byte of it as the QJsonObject reader would.
    bool skip();
    // The value as the QJsonObject reader holds it (for types with no fast road of their own).
    bool toQJsonValue(QJsonValue& out);
    // Takes back why this value was refused, so that the document reads on past it: a row left out of a list, a value
    // of a key given again later. What is left of the value is passed over unread, so the document is read through
    // once more at its end, as JSON only, and refused whole if it is no JSON. None where the refusal was that the
    // document is no JSON: nothing can be set aside then.
    std::optional<DecodeError> setAside();

    class Document;

private:
    friend bool detail::readFastInput(const char* data, std::size_t size, std::size_t capacity,
                                      FastVisitor<bool(FastValue&)> visit);
    FastValue(void* value, Document& document)
        : m_value(value)
        , m_document(&document)
    {
    }
    void* m_value; // simdjson::ondemand::value
    Document* m_document;
};

// Parses `bytes` (an object or an array at the top) and hands the top value to `visit`; true when the visit
// succeeded and nothing but white space follows. Bytes with kFastReaderPadding bytes of room after them (see
// QByteArray::reserve) are read in place; any others are copied first, as are bytes with a raw control character in
// a string or a byte from 0x80 on after a backslash (written as escapes of the same characters for the parser).
bool readFastDocument(const QByteArray& bytes, FastVisitor<bool(FastValue&)> visit);
inline constexpr qsizetype kFastReaderPadding = 64;
// The largest document whose buffers a thread keeps for its next one (a graph of tens of thousands of rows).
inline constexpr qsizetype kKeptParserMaxBytes = 32 * 1024 * 1024;
// Gives back the buffers this thread keeps for its next document (about five bytes for every byte of the largest
// document it read). For a thread that lives as long as the app and has read a large document once.
void releaseFastReaderBuffers();
// Everything `device` has left, read into bytes with that room after them. Empty where the read fails (see the
// device's error).
QByteArray readAllForFastReader(QIODevice& device);
// What `device` has now, appended to `bytes` with that room kept after them, for a body taken a part at a time as it
// arrives. Room for `expected` bytes in all is made at once when given (an announced length), else it grows by
// doubling. False where the read fails.
bool appendForFastReader(QIODevice& device, QByteArray& bytes, qint64 expected = -1);

// Gives `text` storage of its own where it shares a block with the other texts of the document it was read from (see
// FastReader.cpp): for a text kept apart from its record for long, such as an id a view keys a table with, which would
// otherwise keep the whole block.
inline void keepApart(QString& text)
{
    // A text of its own has about the room it takes; one on a block sees the rest of the block.
    const QString::DataPointer& d = text.data_ptr();
    if (d.d && d.d->allocatedCapacity() - d.size > 64)
        text = QString(text.constData(), text.size());
}

// The largest block of records that takes the system's pages as they come (see adviseLargePages).
inline constexpr std::size_t kLargeListBytes = 4 * 1024 * 1024;
// The memory a list takes up front for each byte of the document it is read from (see reserveForRecords).
inline constexpr std::size_t kRecordBytesPerDocumentByte = 4;

// Why the fast reader refused the last document it read on this thread: what was wrong and at which coding path, in
// the QJsonObject reader's words where the fast reader knows them (a missing key, a value of another type, null where
// a value belongs), else in its own; of a record, its first entry at fault in the table's order, as that reader says
// it. Never any of the input.
DecodeError fastReaderRefusal();

namespace detail {

// The innermost reader that gives up says why; each reader around it adds its place to the coding path.
void refuse(DecodeError why);
void refusedAt(const QString& component);
// The document is no JSON to the QJsonObject reader.
void refuseNoJson();

} // namespace detail

// How a value of T is read by the fast reader; false gives up.
template <class T>
struct FastDecoder;

// clang-format off: clang-format 14 breaks concepts and requires-clauses apart
template <class T>
concept HasFastDecode = requires(FastValue& v, T& out)
{
    {
        T::decodeFast(v, out)
        } -> std::same_as<bool>;
};
// clang-format on

// clang-format off: clang-format 14 breaks concepts and requires-clauses apart
template <class T>
requires std::same_as<T, bool> || std::same_as<T, QString> || std::same_as<T, qint64> || std::same_as<T, double>
struct FastDecoder<T> {
    // clang-format on
    static bool read(FastValue& v, T& out) { return v.read(out); }
};

template <>
struct FastDecoder<int> {
    static bool read(FastValue& v, int& out)
    {
        qint64 wide = 0;
        if (!v.read(wide))
            return false;
        if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
            detail::refuse(DecodeError::corrupted(QStringLiteral("number does not fit a 32-bit integer")));
            return false;
        }
        out = static_cast<int>(wide);
        return true;
    }
};

template <class T>
struct FastDecoder<std::optional<T>> {
    static bool read(FastValue& v, std::optional<T>& out)
    {
        if (v.isNull()) {
            out.reset();
            return true;
        }
        T inner{};
        if (!FastDecoder<T>::read(v, inner))
            return false;
        out = std::move(inner);
        return true;
    }
};

namespace detail {

// Room for `count` elements in `list` at once, in large pages where the block is large: tens of megabytes of records
// written in one go fault a page in every 2 MiB instead of every 4 KiB. The count vouches for that many elements, not
// records: the room stays within what the `documentBytes` can fill (real rows take less memory than their JSON), so a
// body of millions of tiny elements ("0,") reserves no gigabytes before one is read; past it the list grows as
// records are read. With `prepare`, the pages of that room are mapped at once too.
template <class List>
void reserveForRecords(List& list, std::size_t count, std::size_t documentBytes, bool prepare = false)
{
    const std::size_t most = kRecordBytesPerDocumentByte * documentBytes;
    const std::size_t elementBytes = sizeof(typename List::value_type);
    list.reserve(static_cast<decltype(list.size())>(std::min(count, std::max<std::size_t>(most / elementBytes, 1))));
    const std::size_t bytes = static_cast<std::size_t>(list.capacity()) * elementBytes;
    if (bytes < kLargeListBytes)
        return;
    adviseLargePages(list.data(), bytes);
    if (prepare)
        prepareForFilling(list.data(), std::min(bytes, most));
}

} // namespace detail

// Sized first and each element decoded in its place: large records are never moved, and a list of thousands
// never grows through ever larger fresh blocks.
template <class List>
bool readFastList(FastValue& v, List& out)
{
    out.clear();
    std::size_t count = 0;
    if (!v.countElements(count))
        return false;
    detail::reserveForRecords(out, count, v.documentBytes());
    auto element = [&out](FastValue& e) {
        using T = typename List::value_type;
        if (FastDecoder<T>::read(e, out.emplace_back()))
            return true;
        detail::refusedAt(QStringLiteral("[%1]").arg(out.size() - 1));
        return false;
    };
    return v.forEachElement(element);
}

template <class T>
struct FastDecoder<QList<T>> {
    static bool read(FastValue& v, QList<T>& out) { return readFastList(v, out); }
};

template <class T>
struct FastDecoder<std::vector<T>> {
    static bool read(FastValue& v, std::vector<T>& out) { return readFastList(v, out); }
};

// Sized first, each element decoded in its place; one that does not read is set aside and counted. None read of some,
// or of the first kLeadingElementsNoneRead: refused as the first of them.
template <class T>
struct FastDecoder<SkippingList<T>> {
    static bool read(FastValue& v, SkippingList<T>& out)
    {
        out = {};
        std::size_t count = 0;
        if (!v.countElements(count))
            return false;
        detail::reserveForRecords(out.items, count, v.documentBytes());
        std::optional<DecodeError> first;
        auto element = [&](FastValue& e) {
            if (FastDecoder<T>::read(e, out.items.emplace_back()))
                return true;
            out.items.removeLast();
            detail::refusedAt(QStringLiteral("[%1]").arg(out.skipped + out.items.size()));
            std::optional<DecodeError> why = e.setAside();
            if (!why)
                return false;
            if (!first)
                first = std::move(*why);
            if (++out.skipped >= kLeadingElementsNoneRead && out.items.isEmpty()) {
                detail::refuse(std::move(*first));
                return false;
            }
            return true;
        };
        if (!v.forEachElement(element))
            return false;
        if (out.items.isEmpty() && first) {
            detail::refuse(std::move(*first));
            return false;
        }
        return true;
    }
};

// Records with a fast hook of their own.
template <HasFastDecode T>
struct FastDecoder<T> {
    static bool read(FastValue& v, T& out) { return T::decodeFast(v, out); }
};

// Everything else (maps, QJson types, records without a hook) is read through a QJsonValue and its own decoder.
template <class T>
struct FastDecoder {
    static bool read(FastValue& v, T& out)
    {
        QJsonValue value;
        if (!v.toQJsonValue(value))
            return false;
        auto decoded = Decoder<T>::decode(value);
        if (!decoded) {
            detail::refuse(decoded.error());
            return false;
        }
        out = std::move(*decoded);
        return true;
    }
};

namespace detail {

// The table's keys in code-point order, for finding a document's key in a table.
template <std::size_t N>
class FastKeyIndex {
public:
    // `keys`: each key of `table` with its entry's place in the table.
    FastKeyIndex(const void* table, std::array<std::pair<std::string_view, std::uint8_t>, N> keys)
        : m_table(table)
    {
        std::sort(keys.begin(), keys.end());
        for (std::size_t k = 0; k < N; ++k) {
            m_keys[k] = keys[k].first;
            m_entry[k] = keys[k].second;
            m_keyOfEntry[keys[k].second] = keys[k].first;
            // Until an object says otherwise, keys come in code-point order, as a keyed writer writes them.
            m_after[k].store(static_cast<std::uint8_t>(k + 1), std::memory_order_relaxed);
        }
        m_after[N].store(0, std::memory_order_relaxed);
    }

    const void* table() const { return m_table; }
    // The table entry of the k-th key in code-point order.
    std::size_t entry(std::size_t k) const { return m_entry[k]; }
    // The key of a table entry, for a coding path.
    QString keyOf(std::size_t entry) const
    {
        return QString::fromLatin1(m_keyOfEntry[entry].data(), static_cast<qsizetype>(m_keyOfEntry[entry].size()));
    }

    // The table entry of `key`, N for a key the table does not have, or none where the reader gives up on the
    // key. `last` is the place of the object's last key found (N before its first).
    std::optional<std::size_t> find(FastKey& key, std::size_t& last) const
    {
        const std::size_t guess = m_after[last].load(std::memory_order_relaxed);
        if (guess < N && key.is(m_keys[guess])) {
            last = guess;
            return m_entry[guess];
        }
        std::string_view text;
        if (!key.text(text))
            return std::nullopt;
        const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), text);
        if (it == m_keys.end() || *it != text)
            return N;
        const auto place = static_cast<std::size_t>(it - m_keys.begin());
        m_after[last].store(static_cast<std::uint8_t>(place), std::memory_order_relaxed);
        last = place;
        return m_entry[place];
    }

private:
    const void* m_table;
    std::array<std::string_view, N> m_keys{};
    std::array<std::uint8_t, N> m_entry{};
    std::array<std::string_view, N> m_keyOfEntry{};
    // Which key came after each one (at N: which came first) in the last object read: the documents of one
    // source write their keys in one order, so the next key is looked for there first, compared in the document
    // without unescaping it. A guess only: readers on several threads may overwrite each other's.
    mutable std::array<std::atomic<std::uint8_t>, N + 1> m_after{};
};

// One entry of a field table from `value` into `record`; `again` for a key given before in the object, whose value
// this one replaces whole.
template <std::size_t I, class R, class Tuple>
bool readFastEntry(const Tuple& entries, FastValue& value, R& record, bool again)
{
    const auto& entry = std::get<I>(entries);
    auto& member = record.*(entry.member);
    using M = std::remove_cvref_t<decltype(member)>;
    if (again)
        member = M{};
    if (entry.presence != Presence::Required && value.isNull()) {
        if constexpr (IsStdOptional<M>::value)
            member.reset();
        return true;
    }
    return FastDecoder<M>::read(value, member);
}

// The key index of `table`, built on first use; none for a second table of the very same entry types.
template <class R, class... F>
const FastKeyIndex<sizeof...(F)>* keyIndexOf(const Fields<R, F...>& table)
{
    constexpr std::size_t N = sizeof...(F);
    static_assert(N < 255, "a field table has fewer than 255 entries");
    static const FastKeyIndex<N> index(&table, [&table] {
        std::array<std::pair<std::string_view, std::uint8_t>, N> keys{};
        std::size_t i = 0;
        std::apply(
            [&](const auto&... entry) {
                ((keys[i] = {std::string_view(entry.key.data(), static_cast<std::size_t>(entry.key.size())),
                             static_cast<std::uint8_t>(i)},
                  ++i),
                 ...);
            },
            table.entries());
        return keys;
    }());
    return index.table() == &table ? &index : nullptr;
}

} // namespace detail

// Every entry of `table` from the object `v` into `out` (a default-constructed record): the fast road of
// Fields::decode. Of a key given twice the last value counts, as there, whatever the values before it; the record is
// refused at its first entry in table order whose key is missing or whose last value is refused.
template <class R, class... F>
bool readFast(const Fields<R, F...>& table, FastValue& v, R& out)
{
    constexpr std::size_t N = sizeof...(F);
    using Index = detail::FastKeyIndex<N>;
    using Reader = bool (*)(const std::tuple<F...>&, FastValue&, R&, bool);

    const Index* index = detail::keyIndexOf(table);
    // A second table of the very same entry types has no index of its own.
    if (!index)
        return false;

    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<Reader, N>{&detail::readFastEntry<I, R, std::tuple<F...>>...};
    }
    (std::index_sequence_for<F...>{});

    std::bitset<N> seen;
    std::bitset<N> refused;
    // Why each entry's latest value was refused, while a later value of its key may still stand in for it.
    std::vector<std::pair<std::size_t, DecodeError>> why;
    std::size_t last = N;
    auto field = [&](FastKey& key, FastValue& value) {
        const std::optional<std::size_t> found = index->find(key, last);
        if (!found) {
            detail::refuseNoJson();
            return false;
        }
        const std::size_t e = *found;
        if (e == N)
            return value.skip();
        const bool again = seen.test(e);
        seen.set(e);
        if (readers[e](table.entries(), value, out, again)) {
            refused.reset(e);
            return true;
        }
        detail::refusedAt(index->keyOf(e));
        std::optional<DecodeError> error = value.setAside();
        if (!error)
            return false;
        refused.set(e);
        std::erase_if(why, [e](const auto& entry) { return entry.first == e; });
        why.emplace_back(e, std::move(*error));
        return true;
    };
    if (!v.forEachField(field))
        return false;
    // The first entry at fault in table order, as the QJsonObject reader names it.
    std::optional<std::size_t> fault;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... entry) {
            ((!fault && (refused.test(i) || (entry.presence == Presence::Required && !seen.test(i))) ? void(fault = i)
                                                                                                     : void(),
              ++i),
             ...);
        },
        table.entries());
    if (!fault)
        return true;
    if (!refused.test(*fault)) {
        detail::refuse(DecodeError::keyNotFound(index->keyOf(*fault)));
        return false;
    }
    for (auto& [entry, error] : why) {
        if (entry == *fault)
            detail::refuse(std::move(error));
    }
    return false;
}

// Bytes as one JSON document decoded into T by the fast reader: none where it refuses them (fastReaderRefusal says
// why).
template <class T>
std::optional<T> readFastBytes(const QByteArray& bytes)
{
    T out{};
    auto top = [&out](FastValue& v) { return FastDecoder<T>::read(v, out); };
    if (!readFastDocument(bytes, top))
        return std::nullopt;
    return out;
}

namespace detail {

enum class SlicedRead { read, readWhole, unreadable };

class TextBlocks;

// While it lives, the documents read on this thread put their long texts in one set of blocks (the slices of one
// array), as one document does; else each document has its own.
class TextBlocksScope {
public:
    TextBlocksScope();
    ~TextBlocksScope();
    TextBlocksScope(const TextBlocksScope&) = delete;
    TextBlocksScope& operator=(const TextBlocksScope&) = delete;

private:
    std::unique_ptr<TextBlocks> m_blocks;
    TextBlocks* m_outer;
};

// Hands each element of the JSON array `device` holds to `element`, a slice of elements at a time, after telling
// `expect` about how many there are; readWhole where the array is not read so (small, or a slice refused: the whole
// document gives the answer, and the account), unreadable where the device fails.
SlicedRead readFastArraySlices(QIODevice& device, FastVisitor<bool(FastValue&)> element,
                               FastVisitor<bool(std::size_t)> expect);

} // namespace detail

// The elements of the JSON array that `device` holds from where it is, read into T as readFastBytes<QList<T>> reads
// them, but a slice of elements at a time: the bytes pass through one buffer of a few megabytes and the parser's
// buffers stay that size, warm, whatever the size of the array, instead of the array's size in fresh pages twice
// over. None where the array is refused or the device fails (see its error).
template <class T>
std::optional<QList<T>> readFastArray(QIODevice& device)
{
    const qint64 start = device.pos();
    QList<T> out;
    // The count is the bytes' own estimate; what is mapped at once stays within what the bytes can fill.
    const auto bytes = static_cast<std::size_t>(std::max<qint64>(0, device.bytesAvailable()));
    auto expect = [&out, bytes](std::size_t count) {
        detail::reserveForRecords(out, count, bytes, true);
        return true;
    };
    auto element = [&out](FastValue& e) { return FastDecoder<T>::read(e, out.emplace_back()); };
    switch (detail::readFastArraySlices(device, element, expect)) {
    case detail::SlicedRead::read:
        return out;
    case detail::SlicedRead::unreadable:
        return std::nullopt;
    case detail::SlicedRead::readWhole:
        break;
    }
    out = {};
    if (!device.seek(start))
        return std::nullopt;
    return readFastBytes<QList<T>>(readAllForFastReader(device));
}

} // namespace orvane::json
