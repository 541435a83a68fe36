/*
 * Reads and writes length-prefixed messages over injected byte sources and sinks, with adapters
 * for file descriptors. Incoming frames come either from next(), which asks for exactly the bytes
 * it needs, or from FrameReader, which buffers ahead; use one of them per stream, as bytes
 * buffered by the reader are lost to the other. Outgoing ones are built by frame() or sent
 * directly by writeFrame(). The length is checked against its limit before a body is read or sent.
 */
#include "NativeMessaging.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace orvane::NativeMessaging {

Frame next(const Reader& read)
{
    const QByteArray header = read(4);
    // Nothing at all is a clean end; one to three bytes mean the input broke off inside a header.
    if (header.isEmpty())
        return std::optional<QByteArray>{};
    if (header.size() < 4)
        return std::unexpected(FramingError::truncated);

    std::uint32_t length = 0;
    std::memcpy(&length, header.constData(), sizeof length);
    if (length > static_cast<std::uint32_t>(maxRequest))
        return std::unexpected(FramingError::tooLarge);

    // A length of 0 gives an empty body, which is still a frame and differs from the nullopt of a
    // finished input.
    const QByteArray body = read(static_cast<qsizetype>(length));
    if (body.size() < static_cast<qsizetype>(length))
        return std::unexpected(FramingError::truncated);
    return std::optional<QByteArray>(body);
}

std::expected<QByteArray, FramingError> frame(const QByteArray& body)
{
    if (body.size() > maxReply)
        return std::unexpected(FramingError::tooLarge);
    const auto length = static_cast<std::uint32_t>(body.size());
    QByteArray out(sizeof length, Qt::Uninitialized);
    std::memcpy(out.data(), &length, sizeof length);
    out.append(body);
    return out;
}

namespace {

constexpr qsizetype kLengthBytes = sizeof(std::uint32_t);

} // namespace

// m_buffer is sized from m_capacity, so the members must stay declared in this order. Its bytes
// start uninitialized; only those from m_begin up to m_end may be read.
FrameReader::FrameReader(Source source, qsizetype maxBody)
    : m_source(std::move(source))
    , m_maxBody(maxBody)
    , m_capacity(kLengthBytes + maxBody)
    , m_buffer(std::make_unique_for_overwrite<char[]>(static_cast<size_t>(m_capacity)))
{
}

FrameReader::Source FrameReader::fromDescriptor(int fd)
{
    return [fd](char* into, qsizetype capacity) -> qsizetype {
        for (;;) {
            const ssize_t got = ::read(fd, into, static_cast<size_t>(capacity));
            if (got < 0 && errno == EINTR)
                continue;
            return got;
        }
    };
}

// Consumes nothing; next() advances m_begin. count must not exceed m_capacity. With capacity
// 65540, begin 65000 and end 65100, a count of 1004 would reach 66004, so the 100 bytes move to
// the front. This also keeps room behind m_end, as a read of zero bytes would look like the end of
// input.
bool FrameReader::fill(qsizetype count)
{
    if (m_begin == m_end) {
        m_begin = 0;
        m_end = 0;
    } else if (m_begin + count > m_capacity) {
        // The rest of the frame would not fit behind it: move its start to the front.
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, static_cast<size_t>(m_end - m_begin));
        m_end -= m_begin;
        m_begin = 0;
    }
    while (m_end - m_begin < count) {
        if (m_ended)
            return false;
        const qsizetype got = m_source(m_buffer.get() + m_end, m_capacity - m_end);
        if (got <= 0) {
            // A failed read counts as the end, and the source is not called again.
            m_ended = true;
            return false;
        }
        m_end += got;
    }
    return true;
}

// Errors leave m_begin where it is, so calling again after one returns the same error.
Frame FrameReader::next()
{
    if (!fill(kLengthBytes)) {
        if (m_begin == m_end)
            return std::optional<QByteArray>{};
        return std::unexpected(FramingError::truncated);
    }
    std::uint32_t length = 0;
    std::memcpy(&length, m_buffer.get() + m_begin, sizeof length);
    if (length > static_cast<std::uint64_t>(m_maxBody))
        return std::unexpected(FramingError::tooLarge);
    const qsizetype frameSize = kLengthBytes + static_cast<qsizetype>(length);
    if (!fill(frameSize))
        return std::unexpected(FramingError::truncated);
    // Taken only after the second fill(), which may move the buffered bytes.
    const char* body = m_buffer.get() + m_begin + kLengthBytes;
    m_begin += frameSize;
    if (length == 0)
        return std::optional<QByteArray>(QByteArray());
    // Copied into one array kept across frames: once the caller has let go of the last body, it is
    // no longer shared and takes the next one without an allocation. A body kept stays as it was.
    m_body.resize(static_cast<qsizetype>(length));
    std::memcpy(m_body.data(), body, length);
    return std::optional<QByteArray>(m_body);
}

bool writeFrame(const GatherSink& sink, QByteArrayView body)
{
    if (body.size() > maxReply)
        return false;
    const auto length = static_cast<std::uint32_t>(body.size());
    char header[kLengthBytes];
    std::memcpy(header, &length, sizeof length);
    iovec parts[2] = {{header, sizeof header}, {const_cast<char*>(body.data()), static_cast<size_t>(body.size())}};
    iovec* at = parts;
    int left = body.isEmpty() ? 1 : 2;
    while (left > 0) {
        qsizetype written = sink(at, left);
        // Zero counts as failure too, otherwise a sink that takes nothing would keep this loop
        // running forever.
        if (written <= 0)
            return false;
        // Skip what was written and go on from the first byte that was not.
        while (left > 0 && static_cast<size_t>(written) >= at->iov_len) {
            written -= static_cast<qsizetype>(at->iov_len);
            ++at;
            --left;
        }
        // If 6 of 4 + 10 bytes were taken, the header is skipped and the body goes on at offset 2
        // with 8 bytes left.
        if (left > 0) {
            at->iov_base = static_cast<char*>(at->iov_base) + written;
            at->iov_len -= static_cast<size_t>(written);
        }
    }
    return true;
}

GatherSink descriptorSink(int fd)
{
    return [fd](const iovec* parts, int count) -> qsizetype {
        for (;;) {
            const ssize_t n = ::writev(fd, parts, count);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    };
}

} // namespace orvane::NativeMessaging
