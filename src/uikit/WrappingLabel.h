#pragma once

#include "uikit/OVLabel.h"

namespace orvane {

// A label that wraps at word boundaries, aligned to its top, and shows at most `maxLines` lines (0: every line).
OVLabel* wrappingLabel(const QString& text, const QFont& font, const OVColor& color, int maxLines = 0);

// A wrapping label that asks for the width of its text on one line, so a short text is not wrapped early and
// what follows it in a row sits right after it; given less, it wraps.
class HuggingLabel : public OVLabel {
    Q_OBJECT
public:
    HuggingLabel(const QString& text, const QFont& font, const OVColor& color, QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

} // namespace orvane
