// The fast reader's read of a large array a slice of elements at a time (readFastArray).

#include "foundation/json/FastReader.h"

#include <cstring>
#include <memory>

namespace orvane::json {

namespace {

// The bytes of elements read at once: the parser's index of a slice stays in the processor's cache.
constexpr std::size_t kSliceBytes = 2 * 1024 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The commas between an array's elements in [begin, end), which begins between two of them: those outside texts
// and outside the elements' own objects and arrays (whose lists of records have "},{" between their records too).
struct Commas {
    const char* last = nullptr;
    std::size_t count = 0;
};

Commas commasBetweenElements(const char* begin, const char* end)
{
    Commas out;
    std::size_t depth = 0;
    for (const char* at = begin; at < end; ++at) {
        switch (*at) {
        case '"':
            // To the quote that closes the text: one after an even run of backslashes.
            for (const char* open = at;;) {
                at = static_cast<const char*>(::memchr(at + 1, '"', static_cast<std::size_t>(end - at - 1)));
                if (!at)
                    return out;
                const char* escapes = at;
                while (escapes > open + 1 && escapes[-1] == '\\')
                    --escapes;
                if ((at - escapes) % 2 == 0)
                    break;
            }
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            // At depth 0 the array's own end: no element follows it.
            if (depth == 0)
                return out;
            --depth;
            break;
        case ',':
            if (depth == 0) {
                out.last = at;
                ++out.count;
            }
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

detail::SlicedRead detail::readFastArraySlices(QIODevice& device, FastVisitor<bool(FastValue&)> element,
                                               FastVisitor<bool(std::size_t)> expect)
{
    const qint64 total = device.bytesAvailable();
    // A small array is read whole, at once.
    if (total <= qint64(kSliceBytes))
        return SlicedRead::readWhole;
    std::size_t capacity = kSliceBytes;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity + kFastReaderPadding);
    // buffer[0]: the '[' each slice begins with; buffer[1, 1 + held): the array's bytes not read yet.
    std::size_t held = 0;
    bool atEnd = false;
    const auto fill = [&] {
        while (!atEnd && 1 + held < capacity) {
            const qint64 read = device.read(buffer.get() + 1 + held, qint64(capacity - 1 - held));
            if (read < 0)
                return false;
            held += std::size_t(read);
            atEnd = read == 0 || device.atEnd();
        }
        return true;
    };
    if (!fill())
        return SlicedRead::unreadable;
    // The array's own bracket, after any white space, becomes the first slice's.
    std::size_t first = 1;
    while (first < 1 + held && isSpace(buffer[first]))
        ++first;
    if (first == 1 + held || buffer[first] != '[')
        return SlicedRead::readWhole;
    held -= first;
    std::memmove(buffer.get() + 1, buffer.get() + first + 1, held);
    buffer[0] = '[';
    // As many elements as the first slice's share of the bytes holds, and a few more.
    Commas commas = commasBetweenElements(buffer.get() + 1, buffer.get() + 1 + held);
    expect(std::size_t(double(commas.count) * double(total) / double(held) * 1.05) + 16);

    auto slice = [&element](FastValue& top) { return top.forEachElement(element); };
    const TextBlocksScope texts;
    for (;;) {
        char* const elements = buffer.get() + 1;
        char* const cut = atEnd ? nullptr : const_cast<char*>(commas.last);
        if (!atEnd && !cut) {
            // An element larger than the buffer: the buffer grows to hold it.
            capacity *= 2;
            auto larger = std::make_unique_for_overwrite<char[]>(capacity + kFastReaderPadding);
            std::memcpy(larger.get(), buffer.get(), 1 + held);
            buffer = std::move(larger);
            if (!fill())
                return SlicedRead::unreadable;
            commas = commasBetweenElements(buffer.get() + 1, buffer.get() + 1 + held);
            continue;
        }
        // The slice is the elements before the cut, closed where the comma was; the last is the array's own end.
        const std::size_t size = cut ? std::size_t(cut - buffer.get()) + 1 : 1 + held;
        if (cut)
            *cut = ']';
        const bool read = readFastInput(buffer.get(), size, capacity + kFastReaderPadding, slice);
        if (cut)
            *cut = ',';
        if (!read)
            return SlicedRead::readWhole;
        if (!cut)
            return SlicedRead::read;
        // What follows the comma moves to the front.
        held = 1 + held - size;
        std::memmove(elements, buffer.get() + size, held);
        if (!fill())
            return SlicedRead::unreadable;
        commas = commasBetweenElements(elements, elements + held);
    }
}

} // namespace orvane::json
