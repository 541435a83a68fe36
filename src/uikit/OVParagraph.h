#pragma once

#include "uikit/OVPalette.h"

#include <QWidget>

#include <optional>
#include <utility>

class QTextLayout;

namespace orvane {

// Wrapping plain text with extra space between its lines, which a label cannot give without rich text.
// As tall as the text needs at the width it is given, or as its line limit allows, the last line then
// elided; line breaks in the text start new lines. Layouts give it that height however deeply they nest. Never a
// link; selectable with the mouse and copied with the copy keys or its menu where people copy the text (addresses,
// order numbers, codes).
class OVParagraph : public QWidget {
    Q_OBJECT
public:
    OVParagraph(const QString& text, const QFont& font, const OVColor& color, qreal extraLineSpacing,
                QWidget* parent = nullptr);

    // The text as shown: direction controls are dropped, so outside text reads in the order it is held.
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    const OVColor& color() const { return m_color; }
    void setColor(const OVColor& color);
    // At most `lines` lines, the last one elided when the text needs more; 0 for no limit.
    void setMaximumLineCount(int lines);
    int maximumLineCount() const { return m_maxLines; }
    // Lines break only between words; a word longer than the width is cut with "…" rather than broken in two
    // (labels, where half a name reads as another word). Off by default: running text breaks a long word.
    void setWholeWords(bool whole);
    // Where the lines sit across the width: leading (the default), centred or trailing.
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }
    void setSelectable(bool selectable);
    bool isSelectable() const { return m_selectable; }
    // The selected text, line breaks as written; empty when nothing is selected.
    QString selectedText() const;
    void selectAll();
    void copySelection() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Lays the text out at `width`; returns the height of the lines shown.
    qreal layOut(QTextLayout& layout, qreal width) const;
    QString layoutText() const;
    // The text position under `point` in the laid-out lines.
    int positionAt(const QPointF& point) const;

    QString m_text;
    OVColor m_color;
    qreal m_extraLineSpacing;
    int m_maxLines = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_selectable = false;
    bool m_wholeWords = false;
    int m_anchor = 0; // selection from m_anchor to m_cursor, in text positions
    int m_cursor = 0;
    // The last height asked for, by width: a layout pass asks for the same width many times over, and laying
    // the text out is the costly part.
    mutable std::optional<std::pair<int, int>> m_heightForWidth;
};

} // namespace orvane
