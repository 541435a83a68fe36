#include "flags/RelativeAge.h"

#include "foundation/strict/Strict.h"

#include <cstdint>

namespace orvane {

std::optional<QDateTime> parseISODate(const std::optional<QString>& text)
{
    // One strict parser takes both forms (fractional seconds optional) and
    // rejects dates without a time or zone.
    if (!text)
        return std::nullopt;
    return strict::parseIso8601(*text);
}

double stableUnitHash(const QString& text, qint64 salt)
{
    // Unsigned arithmetic wraps by definition; the salt's two's-complement bits
    // are taken as they are.
    std::uint64_t h = static_cast<std::uint64_t>(salt) * 0x9e3779b97f4a7c15ULL + 0xcbf29ce484222325ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char byte : bytes)
        h = (h ^ static_cast<std::uint8_t>(byte)) * 0x100000001b3ULL;
    const std::uint64_t x = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
    return static_cast<double>((x ^ (x >> 33)) >> 11) / 9007199254740992.0; // 2^53
}

} // namespace orvane
