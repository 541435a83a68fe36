/*
 * Works out the size a window opens at.
 */
#include "uikit/OVMetrics.h"

#include <algorithm>

namespace orvane::OVMetrics {

QSize openingWindowSize(QSize ideal, QSize minimum, QSize visibleScreen)
{
    // The minimum is applied last and wins: ideal 1280, screen 1000, minimum 1040 gives 960, then
    // 1040.
    const int w = std::max(std::min(ideal.width(), visibleScreen.width() - 40), minimum.width());
    const int h = std::max(std::min(ideal.height(), visibleScreen.height() - 40), minimum.height());
    return {w, h};
}

} // namespace orvane::OVMetrics
