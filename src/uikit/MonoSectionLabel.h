#pragma once

#include "uikit/OVLabel.h"

namespace orvane {

// An upper-case section label in `monoLabel` with 0.8 of tracking.
class MonoSectionLabel : public OVLabel {
    Q_OBJECT
public:
    MonoSectionLabel(const QString& text, const OVColor& color, QWidget* parent = nullptr);
};

} // namespace orvane
