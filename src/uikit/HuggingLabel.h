#pragma once

#include "uikit/OVLabel.h"

namespace orvane {

// A wrapping label that asks for the width of its text on one line, so a short text is not wrapped early and
// what follows it in a row sits right after it; given less, it wraps.
class HuggingLabel : public OVLabel {
    Q_OBJECT
public:
    HuggingLabel(const QString& text, const QFont& font, const OVColor& color, QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

} // namespace orvane
