#pragma once

namespace orvane {

// No store sells one thing for more: a larger amount from a server is a broken reply, never a price, and no mandate
// binds one. The application shows, offers and signs nothing above it; the native host opens no mandate above it.
inline constexpr double kMaxPayableAmount = 1'000'000;

} // namespace orvane
