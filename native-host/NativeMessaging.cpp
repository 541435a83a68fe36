#include "NativeMessaging.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orvane::NativeMessaging {

std::expected<std::optional<QByteArray>, FramingError> next(const Reader& read)
{
    const QByteArray header = read(4);
    if (header.isEmpty())
        return std::optional<QByteArray>{};
    if (header.size() < 4)
        return std::unexpected(FramingError::truncated);

    std::uint32_t length = 0;
    std::memcpy(&length, header.constData(), sizeof length);
    if (length > static_cast<std::uint32_t>(maxRequest))
        return std::unexpected(FramingError::tooLarge);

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

QByteArray readExactly(int fd, qsizetype count)
{
    QByteArray buffer;
    if (count <= 0)
        return buffer;
    buffer.reserve(count);
    char chunk[16384];
    while (buffer.size() < count) {
        const size_t want = static_cast<size_t>(std::min<qsizetype>(count - buffer.size(), sizeof chunk));
        const ssize_t got = ::read(fd, chunk, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        buffer.append(chunk, got);
    }
    return buffer;
}

} // namespace orvane::NativeMessaging
