/*
 * Reads a binary property list strictly, so that tests can check both its values and how it was
 * encoded. The trailer at the end gives the widths, the object count and the place of the offset
 * table; reading then starts at the top object and follows references recursively. Along the way
 * the layout collects the integers with their widths and the texts by encoding. The first error
 * ends the reading and is what the caller gets.
 */
#include "BinaryPlistReader.h"

#include <set>

namespace orvane {

namespace {

class Reader {
public:
    Reader(const QByteArray& data, BinaryPlistLayout& layout)
        : m_data(data)
        , m_layout(layout)
    {
    }

    std::expected<PlistValue, QString> read()
    {
        if (m_data.size() < 8 + 32 || !m_data.startsWith("bplist00"))
            return fail(QStringLiteral("no bplist00 header or too short"));
        // The trailer is the last 32 bytes. A file holding just `true` has its marker at 8, its
        // offset table at 9 and its trailer at 10, 42 bytes in all.
        const qsizetype trailer = m_data.size() - 32;
        m_offsetWidth = quint8(m_data[trailer + 6]);
        m_refWidth = quint8(m_data[trailer + 7]);
        m_count = number(trailer + 8, 8);
        const quint64 top = number(trailer + 16, 8);
        m_tableOffset = number(trailer + 24, 8);
        if (!validWidth(m_offsetWidth) || !validWidth(m_refWidth))
            return fail(QStringLiteral("bad widths"));
        if (m_count == 0 || top >= m_count || m_tableOffset < 8
            || m_tableOffset + m_count * quint64(m_offsetWidth) != quint64(trailer))
            return fail(QStringLiteral("bad trailer"));
        // Filled in before the objects are read, so a caller's layout can hold data even when the
        // result is an error.
        m_layout.offsetWidth = m_offsetWidth;
        m_layout.referenceWidth = m_refWidth;
        m_layout.objectCount = m_count;
        auto value = object(top);
        // Every object in the table must have been reached from the top one; a leftover object is
        // an error even though the value itself was read.
        if (value && m_error.isEmpty() && m_visited.size() != m_count)
            return fail(QStringLiteral("objects no value refers to"));
        return value;
    }

private:
    static bool validWidth(int w) { return w == 1 || w == 2 || w == 4 || w == 8; }

    std::unexpected<QString> fail(const QString& why)
    {
        if (m_error.isEmpty())
            m_error = why;
        return std::unexpected(m_error);
    }

    // Compares `size` with the room left instead of adding it to `at`, since the sum could wrap
    // around. The first test keeps the subtraction from wrapping.
    bool inBounds(quint64 at, quint64 size, quint64 end) const { return at <= end && size <= end - at; }

    // Big-endian: the bytes 01 2C give 300. It does not check bounds, so callers must do that
    // first.
    quint64 number(quint64 at, int width) const
    {
        quint64 n = 0;
        for (int i = 0; i < width; ++i)
            n = (n << 8) | quint8(m_data[qsizetype(at) + i]);
        return n;
    }

    // Objects lie between the header and the offset table.
    bool readBytes(quint64& at, int width, quint64& out)
    {
        if (!inBounds(at, quint64(width), m_tableOffset))
            return false;
        out = number(at, width);
        at += quint64(width);
        return true;
    }

    // `at` must point at the integer's marker and is left just past its last byte. The low four
    // bits are a power of two: 11 01 2C has 2 bytes and gives 300 with width 2.
    std::expected<std::pair<qint64, int>, QString> integerAt(quint64& at)
    {
        if (at >= m_tableOffset)
            return fail(QStringLiteral("integer past the objects"));
        const quint8 marker = quint8(m_data[qsizetype(at)]);
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3)
            return fail(QStringLiteral("not an integer"));
        const int width = 1 << (marker & 0x0F);
        ++at;
        quint64 raw = 0;
        if (!readBytes(at, width, raw))
            return fail(QStringLiteral("integer past the objects"));
        return std::pair{qint64(raw), width}; // 8 bytes are signed; narrower ones are unsigned
    }

    // `at` must already be past the marker. A low half below 15 is the count itself, so 53 means
    // 3; 15 means that an integer follows, so 5F 10 14 means 20. That integer is read directly and
    // does not show up among the layout's integers.
    std::expected<quint64, QString> countAt(quint8 marker, quint64& at)
    {
        if ((marker & 0x0F) != 0x0F)
            return marker & 0x0F;
        auto n = integerAt(at);
        if (!n)
            return std::unexpected(n.error());
        // A smaller count would have fitted in the marker. This also stops a negative eight-byte
        // count before it is made unsigned.
        if (n->first < 15)
            return fail(QStringLiteral("extended count below 15"));
        return quint64(n->first);
    }

    std::expected<PlistValue, QString> object(quint64 id)
    {
        if (id >= m_count)
            return fail(QStringLiteral("reference out of range"));
        // Only the objects between the top and the current one are held here, so an object that
        // contains itself is caught while one referred to from two places is allowed. Such a
        // shared object is parsed for each reference and its layout entries are added each time.
        if (!m_onPath.insert(id).second)
            return fail(QStringLiteral("reference cycle"));
        m_visited.insert(id);
        auto value = parse(id);
        m_onPath.erase(id);
        return value;
    }

    std::expected<PlistValue, QString> parse(quint64 id)
    {
        quint64 at = number(m_tableOffset + id * quint64(m_offsetWidth), m_offsetWidth);
        if (at < 8 || at >= m_tableOffset)
            return fail(QStringLiteral("offset out of range"));
        const quint8 marker = quint8(m_data[qsizetype(at)]);
        switch (marker & 0xF0) {
        case 0x00:
            if (marker == 0x08 || marker == 0x09) {
                return PlistValue(marker == 0x09);
            }
            return fail(QStringLiteral("unknown marker"));
        case 0x10: {
            // integerAt reads the marker itself, so `at` is not moved past it first as it is for
            // texts and containers.
            auto n = integerAt(at);
            if (!n)
                return std::unexpected(n.error());
            m_layout.integers.push_back(*n);
            return PlistValue(n->first);
        }
        case 0x50:
        case 0x60: {
            ++at;
            auto count = countAt(marker, at);
            if (!count)
                return std::unexpected(count.error());
            const bool utf16 = (marker & 0xF0) == 0x60;
            // The count of a UTF-16 text is in two-byte units, not characters: a count of 3 takes
            // 6 bytes, and a character outside the basic plane counts as 2.
            const quint64 bytes = *count * (utf16 ? 2 : 1);
            if (!inBounds(at, bytes, m_tableOffset))
                return fail(QStringLiteral("text past the objects"));
            QString text;
            for (quint64 i = 0; i < *count; ++i) {
                if (utf16) {
                    text.append(QChar(char16_t(number(at + 2 * i, 2))));
                } else {
                    const quint8 c = quint8(m_data[qsizetype(at + i)]);
                    if (c > 0x7F)
                        return fail(QStringLiteral("non-ASCII byte in an ASCII string"));
                    text.append(QChar(c));
                }
            }
            (utf16 ? m_layout.utf16Texts : m_layout.asciiTexts).append(text);
            return PlistValue(text);
        }
        case 0xA0:
        case 0xD0: {
            ++at;
            auto count = countAt(marker, at);
            if (!count)
                return std::unexpected(count.error());
            const bool isArray = (marker & 0xF0) == 0xA0;
            // A dictionary stores all its key references first and then all its value references.
            // With 2 entries there are 4: keys at 0 and 1, their values at 2 and 3.
            const quint64 refs = *count * (isArray ? 1 : 2);
            std::vector<quint64> ids(refs);
            for (quint64& ref : ids) {
                if (!readBytes(at, m_refWidth, ref))
                    return fail(QStringLiteral("references past the objects"));
            }
            if (isArray) {
                PlistValue::Array items;
                for (quint64 ref : ids) {
                    auto item = object(ref);
                    if (!item)
                        return item;
                    items.push_back(std::move(*item));
                }
                return PlistValue(std::move(items));
            }
            PlistValue::Dictionary entries;
            for (quint64 i = 0; i < *count; ++i) {
                auto key = object(ids[i]);
                if (!key)
                    return key;
                if (!key->text())
                    return fail(QStringLiteral("dictionary key is not a text"));
                auto value = object(ids[*count + i]);
                if (!value)
                    return value;
                // Entries stay in file order, and a repeated key is kept as a further entry.
                entries.emplace_back(*key->text(), std::move(*value));
            }
            return PlistValue(std::move(entries));
        }
        default:
            return fail(QStringLiteral("unsupported marker"));
        }
    }

    // Both references belong to the caller and must outlive the reader.
    const QByteArray& m_data;
    BinaryPlistLayout& m_layout;
    int m_offsetWidth = 0;
    int m_refWidth = 0;
    quint64 m_count = 0;
    quint64 m_tableOffset = 0;
    std::set<quint64> m_onPath;
    std::set<quint64> m_visited;
    QString m_error;
};

} // namespace

std::expected<PlistValue, QString> readBinaryPlist(const QByteArray& data, BinaryPlistLayout* layout)
{
    // Takes the layout when the caller passed null, so the reader can record without checking.
    BinaryPlistLayout scratch;
    return Reader(data, layout ? *layout : scratch).read();
}

// GoogleTest finds this by its name and argument type and uses it to show values in failed
// expectations. The last branch takes whatever is left as a boolean, so a new kind of value needs
// its own branch before it.
void PrintTo(const PlistValue& value, std::ostream* os)
{
    if (const auto* d = value.dictionary()) {
        *os << '{';
        for (std::size_t i = 0; i < d->size(); ++i) {
            *os << (i ? ", " : "") << '"' << (*d)[i].first.toStdString() << "\": ";
            PrintTo((*d)[i].second, os);
        }
        *os << '}';
    } else if (const auto* a = value.array()) {
        *os << '[';
        for (std::size_t i = 0; i < a->size(); ++i) {
            *os << (i ? ", " : "");
            PrintTo((*a)[i], os);
        }
        *os << ']';
    } else if (const auto* t = value.text()) {
        *os << '"' << t->toStdString() << '"';
    } else if (const auto* n = value.integer()) {
        *os << *n;
    } else {
        *os << (*value.boolean() ? "true" : "false");
    }
}

} // namespace orvane
