#pragma once

#include "uikit/OVLabel.h"

namespace orvane {

// A label that wraps at word boundaries, aligned to its top, and shows at most `maxLines` lines (0: every line).
OVLabel* wrappingLabel(const QString& text, const QFont& font, const OVColor& color, int maxLines = 0);

} // namespace orvane
