#pragma once

#include "uikit/OVPalette.h"

#include <QWidget>

class QTextLayout;

namespace orvane {

// Wrapping plain text with extra space between its lines, which a label cannot give without rich text.
// As tall as the text needs at the width it is given; never selectable, never a link.
class OVParagraph : public QWidget {
    Q_OBJECT
public:
    OVParagraph(const QString& text, const QFont& font, const OVColor& color, qreal extraLineSpacing,
                QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out at `width`; returns the height used.
    qreal layOut(QTextLayout& layout, qreal width) const;

    QString m_text;
    OVColor m_color;
    qreal m_extraLineSpacing;
};

} // namespace orvane
