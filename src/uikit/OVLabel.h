#pragma once

#include "uikit/OVPalette.h"

#include <QLabel>
#include <QList>

namespace orvane {

// A text in a kit font and a palette colour that follows the appearance. Plain text unless its owner makes it rich (and
// escapes what it puts in); direction controls are dropped, so outside text reads in the order it is held. Set the text
// through this type: QLabel's own setText is not virtual.
class OVLabel : public QLabel {
    Q_OBJECT
public:
    OVLabel(const QString& text, const QFont& font, const OVColor& color, QWidget* parent = nullptr);

    void setText(const QString& text);

    const OVColor& textColor() const { return m_color; }
    void setTextColor(const OVColor& color);

    // QLabel's answer, kept for the last few widths together with everything it depends on.
    int heightForWidth(int width) const override;

private:
    void refreshColor();

    struct HeightInputs {
        int width;
        QString text;
        QFont font;
        bool wordWrap;
        Qt::Alignment alignment;
        Qt::TextFormat format;
        int margin;
        int indent;
        QMargins contents;
        int frame;
        bool operator==(const HeightInputs&) const = default;
    };

    OVColor m_color;
    mutable QList<std::pair<HeightInputs, int>> m_heights;
};

} // namespace orvane
