#include "foundation/json/FastReader.h"

// Every simdjson result is checked here: no exceptions.
#define SIMDJSON_EXCEPTIONS 0
#include <simdjson.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedValueRollback>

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

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text whose first byte follows its opening quote, unescaped into UTF-16 as the QJsonObject reader does it: each
// "\uXXXX" is its code unit, so a surrogate pair is the character and a lone surrogate stays that unit. `end`, where
// given, is set to the closing quote. False on an escape that is no JSON. The parser checked the UTF-8 and found the
// closing quote already.
bool textAsQJsonReads(const char* p, QString& out, const char** end = nullptr)
{
    out.clear();
    const char* run = p;
    const auto flush = [&] {
        if (p != run)
            out += QString::fromUtf8(run, p - run);
    };
    for (;;) {
        if (*p == '"') {
            flush();
            if (end)
                *end = p;
            return true;
        }
        if (*p != '\\') {
            ++p;
            continue;
        }
        flush();
        char16_t unit = 0;
        int length = 2;
        switch (p[1]) {
        case '"':
        case '\\':
        case '/':
            unit = static_cast<char16_t>(p[1]);
            break;
        case 'b':
            unit = u'\b';
            break;
        case 'f':
            unit = u'\f';
            break;
        case 'n':
            unit = u'\n';
            break;
        case 'r':
            unit = u'\r';
            break;
        case 't':
            unit = u'\t';
            break;
        case 'u':
            for (int i = 2; i < 6; ++i) {
                const int digit = hexValue(p[i]);
                if (digit < 0)
                    return false;
                unit = static_cast<char16_t>(unit << 4 | digit);
            }
            length = 6;
            break;
        default:
            return false;
        }
        out += QChar(unit);
        p += length;
        run = p;
    }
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

// A string value, unescaped; read straight from the document where it holds no escape.
bool stringOf(od::value& value, std::string_view& out)
{
    const std::string_view token = value.raw_json_token();
    if (token.size() > 1 && token.front() == '"' && plainText(token.data() + 1, token.data() + token.size(), out)) {
        od::raw_json_string raw;
        return !value.get_raw_json_string().get(raw);
    }
    return !value.get_string().get(out);
}

// A member's key, unescaped; read straight from the document where it holds no escape.
bool keyOf(od::field& field, std::string_view& out)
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
    // A key holding a lone surrogate is no key of a field table (nor is any with a backslash): its text as written
    // stands for it.
    QString unused;
    if (!textAsQJsonReads(begin, unused, &end))
        return false;
    out = std::string_view(begin, static_cast<std::size_t>(end - begin));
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
    for (auto member : object) {
        od::field field;
        std::string_view key;
        if (std::move(member).get(field) || !keyOf(field, key))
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

// How deep arrays and objects inside each other are read through: below the parser's own limit of 1,024 levels
// (the document is the first), whose position of each level it keeps in an array of that size, and near the
// QJsonObject reader's limit of 1,024, past which a document is no JSON to it.
constexpr int kMaxNesting = 1000;

// A string value as the QJsonObject reader holds it, for the texts simdjson does not give as that reader would.
bool stringAsQJsonReads(od::value& value, QString& out)
{
    const std::string_view token = value.raw_json_token();
    return token.size() > 1 && token.front() == '"' && textAsQJsonReads(token.data() + 1, out);
}

// Reads `value` through, giving up only on what is no JSON. Nested deeper than kMaxNesting it gives up before the
// stack runs out.
bool skipValue(od::value& value, int depth = 0)
{
    od::json_type type;
    if (value.type().get(type))
        return false;
    switch (type) {
    case od::json_type::object:
        if (depth >= kMaxNesting)
            return false;
        return eachMember(value, [depth](std::string_view, od::value& inner) { return skipValue(inner, depth + 1); });
    case od::json_type::array:
        if (depth >= kMaxNesting)
            return false;
        return eachElement(value, [depth](od::value& inner) { return skipValue(inner, depth + 1); });
    case od::json_type::string: {
        std::string_view text;
        QString unused;
        return stringOf(value, text) || stringAsQJsonReads(value, unused);
    }
    case od::json_type::number: {
        double number = 0;
        // Big integers are read as doubles by both readers; get_number would refuse them.
        return !value.get_double().get(number);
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

// Gives up on `value` where a value of JSON type `expected` (named as the QJsonObject reader names it: "integer" is
// a number) belongs, in that reader's words: null, another type, or a value of that type this reader does not take.
bool refuseValue(od::value& value, const char* expected, od::json_type expectedType, const char* unreadable,
                 bool namesFound = true)
{
    od::json_type type;
    if (value.type().get(type))
        detail::refuse(DecodeError::corrupted(QStringLiteral("The given data was not valid JSON")));
    else if (type == od::json_type::null)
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

constexpr const char* kUnreadText = "a text the fast reader does not read";

od::parser& keptParser()
{
    thread_local od::parser parser;
    return parser;
}

} // namespace

// What the values of one document share while it is read: the texts read so far, so that a short text seen
// again (a channel, a label, an identifier on each of a person's rows) is one shared string, not a new copy.
class FastValue::Document {
public:
    QString text(std::string_view utf8)
    {
        if (utf8.size() > kShortBytes)
            return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        if (!m_slots)
            m_slots = std::make_unique<Slot[]>(kSlots);
        std::uint32_t hash = 2166136261u;
        for (const char c : utf8)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        Slot& slot = m_slots[hash & (kSlots - 1)];
        if (slot.size != utf8.size() || std::memcmp(slot.bytes, utf8.data(), utf8.size()) != 0) {
            slot.text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
            slot.size = utf8.size();
            std::memcpy(slot.bytes, utf8.data(), utf8.size());
        }
        return slot.text;
    }

private:
    static constexpr std::size_t kShortBytes = 16;
    static constexpr std::size_t kSlots = 512;
    struct Slot {
        std::size_t size = kShortBytes + 1; // none yet
        char bytes[kShortBytes];
        QString text;
    };
    std::unique_ptr<Slot[]> m_slots;
};

void detail::refuse(DecodeError why)
{
    if (!t_refusal)
        t_refusal = std::move(why);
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
    return !value.get_bool().get(out) || refuseValue(value, "bool", od::json_type::boolean, "not a bool");
}

bool FastValue::read(QString& out)
{
    od::value& value = valueOf(m_value);
    std::string_view text;
    if (stringOf(value, text) && !holdsSurrogate(text)) {
        out = m_document->text(text);
        return true;
    }
    return stringAsQJsonReads(value, out) || refuseValue(value, "string", od::json_type::string, kUnreadText);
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
    if (value.get_double().get(d) || !std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0
        || d >= 9223372036854775808.0)
        return refuseValue(value, "integer", od::json_type::number, "number does not fit a 64-bit integer");
    out = static_cast<qint64>(d);
    return true;
}

bool FastValue::read(double& out)
{
    od::value& value = valueOf(m_value);
    return !value.get_double().get(out)
           || refuseValue(value, "number", od::json_type::number, "a number the fast reader does not read");
}

bool FastKey::text(std::string_view& out)
{
    return keyOf(*static_cast<od::field*>(m_field), out);
}

bool FastValue::forEachField(FastVisitor<bool(FastKey&, FastValue&)> visit)
{
    od::object object;
    if (valueOf(m_value).get_object().get(object))
        return refuseValue(valueOf(m_value), "object", od::json_type::object, "not an object");
    for (auto member : object) {
        od::field field;
        if (std::move(member).get(field))
            return false;
        FastKey key(&field, reinterpret_cast<const char*>(field.key().raw()));
        FastValue value(&field.value(), *m_document);
        if (!visit(key, value))
            return false;
    }
    return true;
}

bool FastValue::forEachElement(FastVisitor<bool(FastValue&)> visit)
{
    return eachElement(valueOf(m_value), [this, &visit](od::value& inner) {
        FastValue wrapped(&inner, *m_document);
        return visit(wrapped);
    });
}

bool FastValue::countElements(std::size_t& out)
{
    od::value& value = valueOf(m_value);
    return !value.count_elements().get(out) || refuseValue(value, "array", od::json_type::array, "not an array", false);
}

bool FastValue::skip()
{
    if (skipValue(valueOf(m_value)))
        return true;
    detail::refuse(DecodeError::corrupted(QStringLiteral("a value the fast reader does not read")));
    return false;
}

bool FastValue::toQJsonValue(QJsonValue& out)
{
    od::value& value = valueOf(m_value);
    od::json_type type;
    if (value.type().get(type))
        return false;
    std::string_view raw;
    switch (type) {
    case od::json_type::object: {
        od::object object;
        if (value.get_object().get(object) || object.raw_json().get(raw))
            return false;
        break;
    }
    case od::json_type::array: {
        od::array array;
        if (value.get_array().get(array) || array.raw_json().get(raw))
            return false;
        break;
    }
    default:
        raw = value.raw_json_token();
        // Reading the scalar checks it, as the parse below does not see what surrounds it.
        if (!skipValue(value))
            return false;
        break;
    }
    // Wrapped in an array so a scalar parses too.
    QByteArray wrapped;
    wrapped.reserve(static_cast<qsizetype>(raw.size()) + 2);
    wrapped.append('[').append(raw.data(), static_cast<qsizetype>(raw.size())).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return false;
    out = document.array().at(0);
    return true;
}

bool readFastDocument(const QByteArray& bytes, FastVisitor<bool(FastValue&)> visit)
{
    // A thread keeps its parser: its buffers (four bytes of index for every byte read) are as large as the
    // largest document read on the thread, and a large document read again finds them already in memory
    // instead of faulting in fresh pages. A visitor that reads a document of its own takes a parser of its own.
    // A document past kKeptParserMaxBytes is rare (a reply near its size bound): its buffers, five times its size,
    // go as soon as it is read rather than stay with the thread.
    od::parser& kept = keptParser();
    std::optional<od::parser> own;
    od::parser& parser = t_keptParserInUse || bytes.size() > kKeptParserMaxBytes ? own.emplace() : kept;
    const QScopedValueRollback<bool> inUse(t_keptParserInUse, true);

    // simdjson reads a little past the end of its input: bytes with that much room after them are read in place.
    static_assert(kFastReaderPadding >= simdjson::SIMDJSON_PADDING);
    std::optional<simdjson::padded_string> copy;
    simdjson::padded_string_view input;
    // Qt 6.4 has no const data_ptr(); the room is only looked at.
    const qsizetype room = const_cast<QByteArray&>(bytes).data_ptr().freeSpaceAtEnd();
    if (room >= static_cast<qsizetype>(simdjson::SIMDJSON_PADDING))
        input = simdjson::padded_string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                             static_cast<std::size_t>(bytes.size() + room));
    else
        input = copy.emplace(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    t_refusal.reset();
    const auto notJson = [](simdjson::error_code error) {
        detail::refuse(DecodeError::corrupted(QStringLiteral("The given data was not valid JSON (%1)")
                                                  .arg(QString::fromUtf8(simdjson::error_message(error)))));
        return false;
    };
    od::document document;
    if (const auto error = parser.iterate(input).get(document))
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
    FastValue::Document shared;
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
    return true;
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
