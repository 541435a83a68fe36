#pragma once

class QAbstractScrollArea;
class QScrollArea;
class QWidget;

namespace orvane {

// When the kit's scroll bars show their handle.
enum class ScrollBarShowing {
    whileScrollingOrHovered, // hidden at rest; shown while the content moves and for a moment after, or under the
                             // pointer
    always,                  // a long step's bar that tells people there is more below
};

// Gives the area's scroll bars the kit's look in both appearances: thin, a rounded handle in the palette's faint ink on
// a clear track, no arrows. Every scroll area of the views goes through here.
void styleScrollBars(QAbstractScrollArea* area, ScrollBarShowing showing = ScrollBarShowing::whileScrollingOrHovered);

// Whether the area's handles are showing now (false for an area the kit does not style).
bool scrollBarsShown(const QAbstractScrollArea* area);

// Puts `content` in the area with neither it nor the viewport filling a background (QScrollArea::setWidget turns the
// content's fill on): what lies behind shows through, and an ancestor's opacity dims area and content as one.
void setClearContent(QScrollArea* area, QWidget* content);

} // namespace orvane
