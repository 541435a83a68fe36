#pragma once

#include <chrono>

namespace orvane {

// The wait after `failures` failures in a row: none before the first, `first` after it, doubling with each further
// failure up to `longest`.
std::chrono::milliseconds doublingDelay(std::chrono::milliseconds first, int failures,
                                        std::chrono::milliseconds longest);

} // namespace orvane
