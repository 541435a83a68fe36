#include "foundation/BinaryPlist.h"

#include "foundation/text/UnicodeText.h"

namespace orvane {

const PlistValue* PlistValue::find(const QString& key) const
{
    const Dictionary* entries = dictionary();
    if (!entries)
        return nullptr;
    for (const auto& [k, v] : *entries) {
        if (k == key)
            return &v;
    }
    return nullptr;
}

namespace {

// Marker bytes: high nibble the type, low nibble a count (0xF: the count follows as an integer).
constexpr quint8 kFalse = 0x08;
constexpr quint8 kTrue = 0x09;
constexpr quint8 kInteger = 0x10;
constexpr quint8 kAsciiString = 0x50;
constexpr quint8 kUtf16String = 0x60;
constexpr quint8 kArray = 0xA0;
constexpr quint8 kDictionary = 0xD0;
constexpr quint8 kCountFollows = 0x0F;

// Bytes needed for an unsigned quantity: 1, 2, 4 or 8.
int widthFor(quint64 n)
{
    if (n <= 0xFF)
        return 1;
    if (n <= 0xFFFF)
        return 2;
    if (n <= 0xFFFFFFFFull)
        return 4;
    return 8;
}

void appendBigEndian(QByteArray& out, quint64 n, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((n >> shift) & 0xFF));
}

// Integers of 1, 2 and 4 bytes read back unsigned, 8 bytes signed: negatives always take 8.
void appendInteger(QByteArray& out, qint64 n)
{
    const int width = n < 0 ? 8 : widthFor(quint64(n));
    const int log2 = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    out.append(char(kInteger | log2));
    appendBigEndian(out, quint64(n), width);
}

void appendMarker(QByteArray& out, quint8 type, qsizetype count)
{
    if (count < kCountFollows) {
        out.append(char(type | quint8(count)));
        return;
    }
    out.append(char(type | kCountFollows));
    appendInteger(out, count);
}

// The values in object order (the root first, then each container's children after it) with the
// object numbers of each container's children: an array's items, a dictionary's keys then values.
class Flattener {
public:
    struct Object {
        const PlistValue* value = nullptr;
        const QString* key = nullptr; // a dictionary key, written as a text
        std::vector<quint64> children;
    };

    quint64 add(const PlistValue& value)
    {
        const quint64 id = objects.size();
        objects.push_back({&value, nullptr, {}});
        std::vector<quint64> children;
        if (const auto* array = value.array()) {
            for (const PlistValue& item : *array)
                children.push_back(add(item));
        } else if (const auto* dictionary = value.dictionary()) {
            for (const auto& entry : *dictionary) {
                children.push_back(objects.size());
                objects.push_back({nullptr, &entry.first, {}});
            }
            for (const auto& entry : *dictionary)
                children.push_back(add(entry.second));
        }
        objects[id].children = std::move(children);
        return id;
    }

    std::vector<Object> objects;
};

void appendText(QByteArray& out, const QString& text)
{
    if (isAscii(text)) {
        appendMarker(out, kAsciiString, text.size());
        out.append(text.toLatin1());
        return;
    }
    appendMarker(out, kUtf16String, text.size()); // the count is in UTF-16 code units
    for (QChar c : text)
        appendBigEndian(out, c.unicode(), 2);
}

} // namespace

QByteArray writeBinaryPlist(const PlistValue& root)
{
    Flattener flat;
    flat.add(root);
    const auto& objects = flat.objects;
    // Widths from the counts: references by the number of objects, offsets by where the table starts.
    const int refWidth = widthFor(objects.size());

    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    offsets.reserve(objects.size());
    for (const auto& object : objects) {
        offsets.push_back(quint64(out.size()));
        if (object.key) {
            appendText(out, *object.key);
            continue;
        }
        const PlistValue& value = *object.value;
        if (const auto* text = value.text()) {
            appendText(out, *text);
        } else if (const auto* integer = value.integer()) {
            appendInteger(out, *integer);
        } else if (const auto* boolean = value.boolean()) {
            out.append(char(*boolean ? kTrue : kFalse));
        } else {
            const bool isArray = value.array() != nullptr;
            const qsizetype count = isArray ? qsizetype(object.children.size()) : qsizetype(object.children.size() / 2);
            appendMarker(out, isArray ? kArray : kDictionary, count);
            for (quint64 child : object.children)
                appendBigEndian(out, child, refWidth);
        }
    }

    const quint64 offsetTableOffset = quint64(out.size());
    const int offsetWidth = widthFor(offsetTableOffset);
    for (quint64 offset : offsets)
        appendBigEndian(out, offset, offsetWidth);

    // Trailer: five unused bytes and the sort version, the two widths, then three 8-byte numbers.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetWidth));
    out.append(char(refWidth));
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8); // the root is object 0
    appendBigEndian(out, offsetTableOffset, 8);
    return out;
}

} // namespace orvane
