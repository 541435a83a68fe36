#pragma once

#include "uikit/OVLabel.h"

namespace orvane {

// A monospaced caption: the text fully upper-cased, as given (never translated or read as markup), in
// GeistMono medium at `size` with size × 0.08 of letter spacing.
class BuyerMonoLabel : public OVLabel {
    Q_OBJECT
public:
    BuyerMonoLabel(const QString& text, qreal size, const OVColor& color, QWidget* parent = nullptr);

    // Replaces the text, upper-cased as on construction.
    void setMonoText(const QString& text);

    static QFont labelFont(qreal size);
};

// A section heading in Instrument Serif italic at `size`, in ink.
class BuyerSectionLabel : public OVLabel {
    Q_OBJECT
public:
    BuyerSectionLabel(const QString& text, qreal size, QWidget* parent = nullptr);
};

} // namespace orvane
