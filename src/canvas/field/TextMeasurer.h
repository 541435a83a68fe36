#pragma once

#include "uikit/OVFonts.h"

#include <QHash>
#include <QSizeF>
#include <QString>

#include <memory>

class QFontMetricsF;

namespace orvane {

// How wide and high a one-line text is in a font. The field places labels by these sizes only, so
// tests place them with a fake of fixed widths.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual QSizeF size(const QString& text, const FontSpec& font) const = 0;
};

// Measures with the fonts the painter draws with (the bundle's faces, or the system font in their
// place).
class FontTextMeasurer final : public TextMeasurer {
public:
    FontTextMeasurer();
    ~FontTextMeasurer() override;

    QSizeF size(const QString& text, const FontSpec& font) const override;

private:
    mutable QHash<QString, std::shared_ptr<QFontMetricsF>> m_metrics; // by face and size
};

} // namespace orvane
