#include "foundation/json/FastReader.h"

#include "foundation/json/QtJsonRules.h"
#include "foundation/memory/LargePages.h"

// Every simdjson result is checked here: no exceptions.
#define SIMDJSON_EXCEPTIONS 0
#include <simdjson.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedValueRollback>
#include <QStringDecoder>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace orvane::json {

namespace {

namespace od = simdjson::ondemand;

od::value& valueOf(void* value)
{
    return *static_cast<od::value*>(value);
}

// simdjson gives up on a text holding a lone surrogate escape (a cut emoji, "\ud83d"), or gives its three-byte form,
// where the QJsonObject reader keeps its UTF-16 unit as it is. Such texts are read by textAsQJsonReads().
bool holdsSurrogate(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, 0xED, static_cast<std::size_t>(end - p))))) {
        if (p + 1 < end && (static_cast<unsigned char>(p[1]) & 0xE0) == 0xA0)
            return true;
        ++p;
    }
    return false;
}

// The text between `begin` and the closing quote when nothing in it is escaped: then it is the unescaped text
// already, and no copy of it is made. False where an escape comes first.
bool plainText(const char* begin, const char* end, std::string_view& out)
{
    const auto* quote = static_cast<const char*>(std::memchr(begin, '"', static_cast<std::size_t>(end - begin)));
    if (!quote || std::memchr(begin, '\\', static_cast<std::size_t>(quote - begin)))
        return false;
    out = std::string_view(begin, static_cast<std::size_t>(quote - begin));
    return true;
}

// A string value, unescaped as the QJsonObject reader unescapes it; read straight from the document where it holds no
// escape.
bool stringOf(od::value& value, std::string_view& out)
{
    const std::string_view token = value.raw_json_token();
    if (token.size() > 1 && token.front() == '"' && plainText(token.data() + 1, token.data() + token.size(), out)) {
        out = detail::plainTextAsQtReads(out);
        od::raw_json_string raw;
        return !value.get_raw_json_string().get(raw);
    }
    return !value.get_string().get(out);
}

// A member's key, unescaped as the QJsonObject reader unescapes it; read straight from the document where it holds no
// escape, else unescaped into `unescaped`.
bool keyOf(od::field& field, std::string_view& out, std::string& unescaped)
{
    // The raw key ends at its closing quote, which the document always has.
    const char* begin = field.key().raw();
    const char* end = begin;
    while (*end != '"' && *end != '\\')
        ++end;
    if (*end == '"') {
        out = std::string_view(begin, static_cast<std::size_t>(end - begin));
        return true;
    }
    if (!field.unescaped_key().get(out) && !holdsSurrogate(out))
        return true;
    // An escape simdjson reads otherwise ("\q", a lone surrogate): a key holding a lone surrogate is no key of a field
    // table, and matches none in its UTF-8 with the replacement character.
    QString text;
    if (!detail::textAsQJsonReads(begin, text))
        return false;
    unescaped = text.toStdString();
    out = unescaped;
    return true;
}

// A token that starts like null but is not one is no null (and the reader gives up where it is read).
bool isNullLiteral(od::value& value)
{
    bool isNull = false;
    return !value.is_null().get(isNull) && isNull;
}

// Each member of an object with its unescaped key; false at the first failure.
template <class Visit>
bool eachMember(od::value& value, Visit&& visit)
{
    od::object object;
    if (value.get_object().get(object))
        return false;
    std::string unescaped;
    for (auto member : object) {
        od::field field;
        std::string_view key;
        if (std::move(member).get(field) || !keyOf(field, key, unescaped))
            return false;
        if (!visit(key, field.value()))
            return false;
    }
    return true;
}

template <class Visit>
bool eachElement(od::value& value, Visit&& visit)
{
    od::array array;
    if (value.get_array().get(array))
        return false;
    for (auto element : array) {
        od::value inner;
        if (std::move(element).get(inner) || !visit(inner))
            return false;
    }
    return true;
}

// Arrays and objects inside each other that the QJsonObject reader takes of a reply body: Qt's parser takes 1,024
// levels, and the body is read written inside an array, so its top is the second. simdjson keeps no state per level.
constexpr int kMaxNesting = 1023;

// A string value as the QJsonObject reader holds it, for the texts simdjson does not give as that reader would.
bool stringAsQJsonReads(od::value& value, QString& out)
{
    const std::string_view token = value.raw_json_token();
    return token.size() > 1 && token.front() == '"' && detail::textAsQJsonReads(token.data() + 1, out);
}

// A number value as the QJsonObject reader holds it, as a double: its text converted once, correctly rounded, by Qt's
// grammar and ranges (numberAsQtReads). simdjson's get_double() is never asked: see FastReader.h. That reader keeps an
// integral value as an integer, so a zero is never negative there.
bool numberOf(od::value& value, double& out)
{
    if (!detail::numberAsQtReads(value.raw_json_token(), out))
        return false;
    if (out == 0)
        out = 0.0;
    return true;
}

// The value's JSON type as the QJsonObject reader sees it: a number that starts with a point is one to it.
bool typeOf(od::value& value, od::json_type& out)
{
    if (!value.type().get(out))
        return true;
    const std::string_view token = value.raw_json_token();
    if (token.empty() || token.front() != '.')
        return false;
    out = od::json_type::number;
    return true;
}

// Reads `value` through, giving up only on what the QJsonObject reader refuses. Nested deeper than that reader takes
// it gives up before the stack runs out.
bool skipValue(od::value& value)
{
    od::json_type type;
    if (!typeOf(value, type))
        return false;
    switch (type) {
    case od::json_type::object:
        if (value.current_depth() > kMaxNesting)
            return false;
        return eachMember(value, [](std::string_view, od::value& inner) { return skipValue(inner); });
    case od::json_type::array:
        if (value.current_depth() > kMaxNesting)
            return false;
        return eachElement(value, [](od::value& inner) { return skipValue(inner); });
    case od::json_type::string: {
        std::string_view text;
        QString unused;
        return stringOf(value, text) || stringAsQJsonReads(value, unused);
    }
    case od::json_type::number: {
        double number = 0;
        // Big integers are read as doubles by both readers; get_number would refuse them.
        return numberOf(value, number);
    }
    case od::json_type::boolean: {
        bool flag = false;
        return !value.get_bool().get(flag);
    }
    case od::json_type::null:
        return isNullLiteral(value);
    }
    return false;
}

thread_local bool t_keptParserInUse = false;

// Why the last document read on this thread was given up; none while it is read without a fault.
thread_local std::optional<DecodeError> t_refusal;
// The document being read is no JSON to the QJsonObject reader: nothing in it can be set aside, and the parser may be
// past reading on.
thread_local bool t_noJson = false;

bool refuseAsNoJson()
{
    t_noJson = true;
    detail::refuse(DecodeError::corrupted(QStringLiteral("The given data was not valid JSON")));
    return false;
}

const char* typeName(od::json_type type)
{
    switch (type) {
    case od::json_type::object:
        return "object";
    case od::json_type::array:
        return "array";
    case od::json_type::string:
        return "string";
    case od::json_type::number:
        return "number";
    case od::json_type::boolean:
        return "bool";
    case od::json_type::null:
        return "null";
    }
    return "nothing";
}

// Refuses `value` where a value of JSON type `expected` (named as the QJsonObject reader names it: "integer" is a
// number) belongs, in that reader's words: null, another type, or a value of that type that is no JSON to that reader
// (or, given `unreadable`, that the type does not hold).
bool refuseValue(od::value& value, const char* expected, od::json_type expectedType, const char* unreadable = nullptr,
                 bool namesFound = true)
{
    od::json_type type;
    if (!typeOf(value, type) || (type == expectedType && !unreadable))
        return refuseAsNoJson();
    if (type == od::json_type::null)
        detail::refuse(DecodeError::valueNotFound(QString::fromLatin1(expected)));
    else if (type != expectedType)
        detail::refuse(DecodeError::typeMismatch(
            namesFound
                ? QStringLiteral("%1, found %2").arg(QString::fromLatin1(expected), QString::fromLatin1(typeName(type)))
                : QString::fromLatin1(expected)));
    else
        detail::refuse(DecodeError::corrupted(QString::fromLatin1(unreadable)));
    return false;
}

od::parser& keptParser()
{
    thread_local od::parser parser;
    return parser;
}

} // namespace

namespace {

// Texts past the short ones shared by value (see FastValue::Document): one QString of its own each, on its part of a
// block shared with the texts read before it, one after another. The tens of megabytes of text of a large graph take a
// few allocations, and pages faulted in 2 MiB at a time, instead of an allocation and a fault or two of 4 KiB for each
// text. A block goes when the last text on it does; a text changed copies itself out first, as any shared QString does.
// A record whose text a view keeps apart for long (an id as a key) gives it storage of its own (keepApart).
constexpr std::size_t kBlockTextBytes = 17;

thread_local detail::TextBlocks* t_textBlocks = nullptr;

} // namespace

class detail::TextBlocks {
public:
    QString text(std::string_view utf8)
    {
        // UTF-8 takes at least as many bytes as UTF-16 takes units; one more for the closing null.
        const auto units = static_cast<qsizetype>(utf8.size()) + 1;
        if (!m_block.d || m_block.size + units > m_block.d->allocatedCapacity()) {
            // Each block twice the last, up to a size that holds several large pages.
            m_block = QStringPrivate(QTypedArrayData<char16_t>::allocate(std::max(units, m_nextUnits)));
            m_nextUnits = std::min(m_nextUnits * 2, kLargestBlockUnits);
            const auto bytes = static_cast<std::size_t>(m_block.d->allocatedCapacity()) * sizeof(char16_t);
            if (bytes >= kLargeListBytes)
                adviseLargePages(m_block.ptr, bytes);
        }
        char16_t* const at = m_block.ptr + m_block.size;
        QChar* const end = m_decoder.appendToBuffer(reinterpret_cast<QChar*>(at),
                                                    QByteArrayView(utf8.data(), qsizetype(utf8.size())));
        const qsizetype length = end - reinterpret_cast<QChar*>(at);
        // Texts are null-terminated, as QString keeps its own.
        at[length] = u'\0';
        m_block.size += length + 1;
        QStringPrivate piece = m_block;
        piece.ptr = at;
        piece.size = length;
        return QString(std::move(piece));
    }

private:
    static constexpr qsizetype kLargestBlockUnits = 8 * 1024 * 1024;
    qsizetype m_nextUnits = 64 * 1024;
    // The block being filled: `size` units of it are taken.
    QStringPrivate m_block;
    // Keeps a byte order mark at a text's start: one Qt's parser drops is gone before (plainTextAsQtReads).
    QStringDecoder m_decoder{QStringDecoder::Utf8,
                             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

detail::TextBlocksScope::TextBlocksScope()
    : m_blocks(std::make_unique<TextBlocks>())
    , m_outer(std::exchange(t_textBlocks, m_blocks.get()))
{
}

detail::TextBlocksScope::~TextBlocksScope()
{
    t_textBlocks = m_outer;
}

// What the values of one document share while it is read: the texts read so far, so that a short text seen
// again (a channel, a label, an identifier on each of a person's rows) is one shared string, not a new copy; and
// whether a value was set aside unread.
class FastValue::Document {
public:
    explicit Document(std::size_t bytes)
        : m_bytes(bytes)
    {
    }
    std::size_t bytes() const { return m_bytes; }
    std::string& unescapedKey() { return m_unescapedKey; }
    void setAside() { m_setAside = true; }
    bool anySetAside() const { return m_setAside; }

    QString text(std::string_view utf8)
    {
        static_assert(kBlockTextBytes == kShortBytes + 1, "every text is either shared by value or on a block");
        if (utf8.size() >= kBlockTextBytes) {
            if (t_textBlocks)
                return t_textBlocks->text(utf8);
            if (!m_blocks)
                m_blocks = std::make_unique<detail::TextBlocks>();
            return m_blocks->text(utf8);
        }
        if (!m_slots)
            m_slots = std::make_unique<Slot[]>(kSlots);
        std::uint32_t hash = 2166136261u;
        for (const char c : utf8)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        Slot& slot = m_slots[hash & (kSlots - 1)];
        if (slot.size != utf8.size() || std::memcmp(slot.bytes, utf8.data(), utf8.size()) != 0) {
            slot.text = detail::textKeepingByteOrderMark(utf8);
            slot.size = utf8.size();
            std::memcpy(slot.bytes, utf8.data(), utf8.size());
        }
        return slot.text;
    }

private:
    std::size_t m_bytes;
    static constexpr std::size_t kShortBytes = 16;
    static constexpr std::size_t kSlots = 512;
    struct Slot {
        std::size_t size = kShortBytes + 1; // none yet
        char bytes[kShortBytes];
        QString text;
    };
    std::unique_ptr<Slot[]> m_slots;
    // A document read alone puts its long texts in blocks of its own.
    std::unique_ptr<detail::TextBlocks> m_blocks;
    std::string m_unescapedKey;
    bool m_setAside = false;
};

void detail::refuse(DecodeError why)
{
    if (!t_refusal)
        t_refusal = std::move(why);
}

void detail::refuseNoJson()
{
    refuseAsNoJson();
}

void detail::refusedAt(const QString& component)
{
    if (!t_refusal)
        t_refusal = DecodeError::corrupted(QStringLiteral("a value the fast reader does not read"));
    t_refusal->path.prepend(component);
}

DecodeError fastReaderRefusal()
{
    return t_refusal.value_or(DecodeError::corrupted(QStringLiteral("a value the fast reader does not read")));
}

bool FastValue::isNull()
{
    return isNullLiteral(valueOf(m_value));
}

bool FastValue::read(bool& out)
{
    od::value& value = valueOf(m_value);
    return !value.get_bool().get(out) || refuseValue(value, "bool", od::json_type::boolean);
}

bool FastValue::read(QString& out)
{
    od::value& value = valueOf(m_value);
    std::string_view text;
    if (stringOf(value, text) && !holdsSurrogate(text)) {
        out = m_document->text(text);
        return true;
    }
    return stringAsQJsonReads(value, out) || refuseValue(value, "string", od::json_type::string);
}

bool FastValue::read(qint64& out)
{
    od::value& value = valueOf(m_value);
    int64_t number = 0;
    if (!value.get_int64().get(number)) {
        out = number;
        return true;
    }
    // The QJsonObject reader takes any number with an integral value in range ("3.0", "4e1"), as a double first.
    double d = 0;
    if (!numberOf(value, d))
        return refuseValue(value, "integer", od::json_type::number);
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return refuseValue(value, "integer", od::json_type::number, "number does not fit a 64-bit integer");
    out = static_cast<qint64>(d);
    return true;
}

bool FastValue::read(double& out)
{
    od::value& value = valueOf(m_value);
    return numberOf(value, out) || refuseValue(value, "number", od::json_type::number);
}

bool FastKey::text(std::string_view& out)
{
    return keyOf(*static_cast<od::field*>(m_field), out, *m_unescaped);
}

bool FastValue::forEachField(FastVisitor<bool(FastKey&, FastValue&)> visit)
{
    od::object object;
    if (valueOf(m_value).get_object().get(object))
        return refuseValue(valueOf(m_value), "object", od::json_type::object);
    for (auto member : object) {
        od::field field;
        if (std::move(member).get(field))
            return refuseAsNoJson();
        FastKey key(&field, reinterpret_cast<const char*>(field.key().raw()), m_document->unescapedKey());
        FastValue value(&field.value(), *m_document);
        if (!visit(key, value))
            return false;
    }
    return true;
}

bool FastValue::forEachElement(FastVisitor<bool(FastValue&)> visit)
{
    od::array array;
    if (valueOf(m_value).get_array().get(array))
        return refuseValue(valueOf(m_value), "array", od::json_type::array, nullptr, false);
    for (auto element : array) {
        od::value inner;
        if (std::move(element).get(inner))
            return refuseAsNoJson();
        FastValue wrapped(&inner, *m_document);
        if (!visit(wrapped))
            return false;
    }
    return true;
}

bool FastValue::countElements(std::size_t& out)
{
    od::value& value = valueOf(m_value);
    return !value.count_elements().get(out) || refuseValue(value, "array", od::json_type::array, nullptr, false);
}

std::size_t FastValue::documentBytes() const
{
    return m_document->bytes();
}

bool FastValue::skip()
{
    return skipValue(valueOf(m_value)) || refuseAsNoJson();
}

std::optional<DecodeError> FastValue::setAside()
{
    if (t_noJson)
        return std::nullopt;
    m_document->setAside();
    return std::exchange(t_refusal, std::nullopt)
        .value_or(DecodeError::corrupted(QStringLiteral("a value the fast reader does not read")));
}

bool FastValue::toQJsonValue(QJsonValue& out)
{
    od::value& value = valueOf(m_value);
    od::json_type type;
    if (!typeOf(value, type))
        return refuseAsNoJson();
    // The value is parsed on its own below: how deep it lies in the document counts too.
    const int depth = value.current_depth();
    std::string_view raw;
    switch (type) {
    case od::json_type::object: {
        od::object object;
        if (value.get_object().get(object) || object.raw_json().get(raw))
            return refuseAsNoJson();
        break;
    }
    case od::json_type::array: {
        od::array array;
        if (value.get_array().get(array) || array.raw_json().get(raw))
            return refuseAsNoJson();
        break;
    }
    default:
        raw = value.raw_json_token();
        // Reading the scalar checks it, as the parse below does not see what surrounds it.
        if (!skipValue(value))
            return refuseAsNoJson();
        break;
    }
    // Wrapped in an array so a scalar parses too.
    QByteArray wrapped;
    wrapped.reserve(static_cast<qsizetype>(raw.size()) + 2);
    wrapped.append('[').append(raw.data(), static_cast<qsizetype>(raw.size())).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1
        || depth + detail::nestingOf(raw) - 1 > kMaxNesting)
        return refuseAsNoJson();
    out = document.array().at(0);
    return true;
}

bool detail::readFastInput(const char* data, std::size_t size, std::size_t capacity,
                           FastVisitor<bool(FastValue&)> visit)
{
    // A thread keeps its parser: its buffers (four bytes of index for every byte read) are as large as the
    // largest document read on the thread, and a large document read again finds them already in memory
    // instead of faulting in fresh pages. A visitor that reads a document of its own takes a parser of its own.
    // A document past kKeptParserMaxBytes is rare (a reply near its size bound): its buffers, five times its size,
    // go as soon as it is read rather than stay with the thread.
    od::parser& kept = keptParser();
    std::optional<od::parser> own;
    od::parser& parser = t_keptParserInUse || size > std::size_t(kKeptParserMaxBytes) ? own.emplace() : kept;
    const QScopedValueRollback<bool> inUse(t_keptParserInUse, true);
    // A document read inside another (by its visitor) leaves the other's state as it was.
    const QScopedValueRollback<bool> noJson(t_noJson, false);

    // simdjson reads a little past the end of its input: bytes with that much room after them are read in place.
    static_assert(kFastReaderPadding >= simdjson::SIMDJSON_PADDING);
    std::optional<simdjson::padded_string> copy;
    simdjson::padded_string_view input;
    if (capacity - size >= simdjson::SIMDJSON_PADDING)
        input = simdjson::padded_string_view(data, size, capacity);
    else
        input = copy.emplace(data, size);
    t_refusal.reset();
    const auto notJson = [](simdjson::error_code error) {
        detail::refuse(DecodeError::corrupted(QStringLiteral("The given data was not valid JSON (%1)")
                                                  .arg(QString::fromUtf8(simdjson::error_message(error)))));
        return false;
    };
    od::document document;
    auto error = parser.iterate(input).get(document);
    // What Qt's parser takes inside a string and simdjson refuses: read from a copy that escapes it.
    if (error == simdjson::UNESCAPED_CHARS || error == simdjson::UTF8_ERROR) {
        const std::string_view read(input.data(), input.length());
        if (const std::size_t size = detail::sizeEscapedAsQtReads(read); size != read.size()) {
            simdjson::padded_string escaped(size);
            detail::writeEscapedAsQtReads(read, escaped.data());
            input = copy.emplace(std::move(escaped));
            error = parser.iterate(input).get(document);
        }
    }
    if (error)
        return notJson(error);
    od::json_type type;
    if (const auto error = document.type().get(type))
        return notJson(error);
    if (type != od::json_type::object && type != od::json_type::array) {
        detail::refuse(DecodeError::corrupted(QStringLiteral("The given data was not an object or an array")));
        return false;
    }
    od::value top;
    if (const auto error = document.get_value().get(top))
        return notJson(error);
    // The whole document read through once more, as JSON only.
    const auto wholeIsJson = [&parser, &input] {
        od::document again;
        od::value whole;
        const char* rest = nullptr;
        return !parser.iterate(input).get(again) && !again.get_value().get(whole) && skipValue(whole)
               && again.current_location().get(rest) != simdjson::SUCCESS;
    };
    FastValue::Document shared(input.length());
    FastValue wrapped(&top, shared);
    if (!visit(wrapped)) {
        // The QJsonObject reader parses the whole document before it decodes anything: where the JSON itself is at
        // fault, that is the account, not what the visit met first.
        if (!wholeIsJson())
            t_refusal = DecodeError::corrupted(QStringLiteral("The given data was not valid JSON"));
        return false;
    }
    // Past the end there is no location: anything but white space after the value has one.
    const char* rest = nullptr;
    if (document.current_location().get(rest) == simdjson::SUCCESS) {
        detail::refuse(
            DecodeError::corrupted(QStringLiteral("The given data was not valid JSON (garbage at the end)")));
        return false;
    }
    // A value set aside was passed over unread: the QJsonObject reader would refuse the whole if it is no JSON.
    if (shared.anySetAside() && !wholeIsJson()) {
        t_refusal = DecodeError::corrupted(QStringLiteral("The given data was not valid JSON"));
        return false;
    }
    return true;
}

bool readFastDocument(const QByteArray& bytes, FastVisitor<bool(FastValue&)> visit)
{
    // Qt 6.4 has no const data_ptr(); the room is only looked at.
    const qsizetype room = const_cast<QByteArray&>(bytes).data_ptr().freeSpaceAtEnd();
    return detail::readFastInput(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                 static_cast<std::size_t>(bytes.size() + room), visit);
}

void releaseFastReaderBuffers()
{
    if (!t_keptParserInUse)
        keptParser() = od::parser();
}

QByteArray readAllForFastReader(QIODevice& device)
{
    QByteArray bytes;
    const qint64 announced = device.bytesAvailable();
    bytes.reserve(announced + kFastReaderPadding);
    bytes.resize(announced);
    const qint64 read = device.read(bytes.data(), announced);
    if (read < 0)
        return {};
    bytes.resize(read);
    // A file that grew since, or a device with more than it announced, is read to its end all the same.
    if (!device.atEnd())
        bytes += device.readAll();
    return bytes;
}

bool appendForFastReader(QIODevice& device, QByteArray& bytes, qint64 expected)
{
    const qint64 available = device.bytesAvailable();
    if (available <= 0)
        return true;
    const qsizetype had = bytes.size();
    const qsizetype needed = had + available + kFastReaderPadding;
    if (bytes.capacity() < needed)
        bytes.reserve(std::max({needed, qsizetype(expected) + kFastReaderPadding, 2 * bytes.capacity()}));
    bytes.resize(had + available);
    const qint64 read = device.read(bytes.data() + had, available);
    bytes.resize(had + std::max<qint64>(read, 0));
    return read >= 0;
}

} // namespace orvane::json
