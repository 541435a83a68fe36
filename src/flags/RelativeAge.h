#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvane {

// The service's ISO 8601 times: with fractional seconds first, then without;
// none for an absent or unreadable text. The parser keeps no state, so every
// thread may share it.
std::optional<QDateTime> parseISODate(const std::optional<QString>& text);

// A repeatable number in [0, 1) from the text's UTF-8 bytes and the salt: the
// same on every run and machine, so per-person jitter and breathing never
// change between launches.
double stableUnitHash(const QString& text, qint64 salt);

} // namespace orvane
