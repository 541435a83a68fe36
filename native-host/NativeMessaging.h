#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

struct iovec;

namespace orvane {

// Chrome's native-messaging frames: a 4-byte body length in native byte order, then UTF-8 JSON.
namespace NativeMessaging {

inline constexpr qsizetype maxRequest = 65'536;  // largest body accepted, inclusive
inline constexpr qsizetype maxReply = 1'048'576; // largest body sent, inclusive

enum class FramingError { truncated, tooLarge };

// One request body; nullopt when the input ended cleanly before a frame began.
using Frame = std::expected<std::optional<QByteArray>, FramingError>;

// Returns at most n bytes; fewer only when the input has ended.
using Reader = std::function<QByteArray(qsizetype n)>;

// One request body; nullopt when the input ended cleanly before a frame began. Reads exactly one
// frame: the length is checked against the limit before the body is read or allocated.
Frame next(const Reader& read);

// The 4-byte length followed by the body.
std::expected<QByteArray, FramingError> frame(const QByteArray& body);

// Frames from a stream read in as few reads as the writer allows: each read takes whatever has
// arrived, up to a whole buffer, and what arrives beyond one frame waits for the next call. The
// buffer is allocated once and holds the largest frame accepted: a body of at most `maxBody` bytes.
class FrameReader {
public:
    // Reads up to `capacity` bytes into `into`: how many, 0 when the input has ended, negative
    // when the read failed.
    using Source = std::function<qsizetype(char* into, qsizetype capacity)>;

    explicit FrameReader(Source source, qsizetype maxBody = maxRequest);
    // Reads `fd`, retrying interrupted reads.
    static Source fromDescriptor(int fd);

    // The next body, as next(Reader) gives it.
    Frame next();

private:
    // Until `count` bytes from m_begin are buffered; false when the input ends first.
    bool fill(qsizetype count);

    Source m_source;
    qsizetype m_maxBody;
    qsizetype m_capacity;
    std::unique_ptr<char[]> m_buffer;
    QByteArray m_body;
    qsizetype m_begin = 0; // first byte not yet handed out
    qsizetype m_end = 0;   // one past the last byte read
    bool m_ended = false;
};

// Writes as much of `parts` as it takes: how many bytes, negative on failure (as writev()).
using GatherSink = std::function<qsizetype(const iovec* parts, int count)>;

// Writes the 4-byte length and `body` as one gathered write (more only when the sink takes part
// of it). False when a write fails or takes nothing, or the body is over maxReply (nothing written).
bool writeFrame(const GatherSink& sink, QByteArrayView body);
// Writes to `fd` with writev(), retrying interrupted writes.
GatherSink descriptorSink(int fd);

} // namespace NativeMessaging

} // namespace orvane
