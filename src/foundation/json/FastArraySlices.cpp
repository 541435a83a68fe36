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

// Whether the comma at `comma` ends a record and begins the next at its first key: `},{"`. Inside a text a quote is
// escaped, so there those four bytes can only be a text that ends in "},{"; a slice cut there holds a text that never
// ends, which the parser refuses.
bool isBoundary(const char* comma)
{
    return comma[-1] == '}' && comma[1] == '{' && comma[2] == '"';
}

// The comma of the last boundary between records in [begin, end), none when there is none.
const char* lastBoundary(const char* begin, const char* end)
{
    while (end - begin >= 4) {
        // A boundary's comma has a byte before it and two after it.
        const auto* comma = static_cast<const char*>(
            ::memrchr(begin + 1, ',', static_cast<std::size_t>(end - 2 - (begin + 1))));
        if (!comma)
            return nullptr;
        if (isBoundary(comma))
            return comma;
        end = comma + 2;
    }
    return nullptr;
}

std::size_t boundaries(const char* begin, const char* end)
{
    std::size_t count = 0;
    for (const char* at = lastBoundary(begin, end); at; at = lastBoundary(begin, at + 2))
        ++count;
    return count;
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
    const std::size_t seen = boundaries(buffer.get() + 1, buffer.get() + 1 + held);
    expect(std::size_t(double(seen) * double(total) / double(held) * 1.05) + 16);

    auto slice = [&element](FastValue& top) { return top.forEachElement(element); };
    const TextBlocksScope texts;
    for (;;) {
        char* const elements = buffer.get() + 1;
        char* const cut = atEnd ? nullptr : const_cast<char*>(lastBoundary(elements, elements + held));
        if (!atEnd && !cut) {
            // An element larger than the buffer: the buffer grows to hold it.
            capacity *= 2;
            auto larger = std::make_unique_for_overwrite<char[]>(capacity + kFastReaderPadding);
            std::memcpy(larger.get(), buffer.get(), 1 + held);
            buffer = std::move(larger);
            if (!fill())
                return SlicedRead::unreadable;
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
    }
}

} // namespace orvane::json
