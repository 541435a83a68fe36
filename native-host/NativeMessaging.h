#pragma once

#include <QByteArray>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace orvane {

// Chrome's native-messaging frames: a 4-byte body length in native byte order, then UTF-8 JSON.
namespace NativeMessaging {

inline constexpr qsizetype maxRequest = 65'536;  // largest body accepted, inclusive
inline constexpr qsizetype maxReply = 1'048'576; // largest body sent, inclusive

enum class FramingError { truncated, tooLarge };

// Returns at most n bytes; fewer only when the input has ended.
using Reader = std::function<QByteArray(qsizetype n)>;

// One request body; nullopt when the input ended cleanly before a frame began. Reads exactly one
// frame: the length is checked against the limit before the body is read or allocated.
std::expected<std::optional<QByteArray>, FramingError> next(const Reader& read);

// The 4-byte length followed by the body.
std::expected<QByteArray, FramingError> frame(const QByteArray& body);

// Reads from `fd` until `count` bytes were collected, the input ended or a read failed.
QByteArray readExactly(int fd, qsizetype count);

} // namespace NativeMessaging

} // namespace orvane
