/*
 * Computes a capped doubling wait from the failure count alone.
 */
#include "foundation/time/Backoff.h"

#include <algorithm>

namespace orvane {

std::chrono::milliseconds doublingDelay(std::chrono::milliseconds first, int failures,
                                        std::chrono::milliseconds longest)
{
    if (failures <= 0)
        return std::chrono::milliseconds(0);
    std::chrono::milliseconds wait = first;
    // Stopping at the cap avoids needless overflow: 1 s, four failures, cap 5 s reaches 8, returns
    // 5.
    for (int i = 1; i < failures && wait < longest; ++i)
        wait *= 2;
    return std::min(wait, longest);
}

} // namespace orvane
