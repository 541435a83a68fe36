#pragma once

// The pieces the purchases drawer's card rows share: a tile beside a column of lines, a bottom line with its two
// buttons shown only under the pointer, and a context menu from a list of entries.

#include "uikit/OVPalette.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QBoxLayout;
class QFont;
class QHBoxLayout;
class QMenu;
class QVBoxLayout;
class QWidget;

namespace orvane {

class OVButton;
class OVHoverRow;
class OVParagraph;

namespace DrawerRowParts {

// One entry of a row's context menu; an entry without a title is a divider.
struct MenuEntry {
    QString title;
    std::function<void()> action;

    bool isDivider() const { return title.isEmpty(); }
};

// The row's main button and its outline companion, side by side.
struct ButtonPair {
    QWidget* group = nullptr;
    OVButton* primary = nullptr;
    OVButton* outline = nullptr;
};

// `widget` inside a box with these margins, as the drawer pads its labels and lines.
QWidget* padded(QWidget* widget, int left, int top, int right, int bottom);

// The excerpt between curly quotes; absent for an empty excerpt.
std::optional<QString> excerptLine(const QString& excerpt);

// Plain text of at most `lines` lines, the last one elided.
OVParagraph* lines(const QString& text, const QFont& font, const OVColor& color, int lines);

// `tile` at the top of a row beside a column whose lines stand 3 apart; the column's layout.
QVBoxLayout* tileBesideColumn(QWidget& content, QWidget* tile);

ButtonPair buttonPair(const QString& primary, const QString& outline);

// `lead`, a flexible space of at least 4, then `trailing`: the bottom line of a row, as tall as `trailing` whether or
// not it is shown.
QHBoxLayout* bottomLine(QWidget* lead, QWidget* trailing);

// Puts `content` into a hover row that fills `owner` and runs `action` on a click; `gated` and `gatedAtLineEnd` show
// only while the pointer is over it, and clicks where they stand go to the row otherwise. `gated` keep their place
// while hidden; `gatedAtLineEnd` (the buttons of a one-line bottom line) leave it to the text beside them.
OVHoverRow* fillWithHoverRow(QWidget& owner, QWidget* content, std::function<void()> action,
                             const QList<QWidget*>& gated, const QList<QWidget*>& gatedAtLineEnd = {});

// The menu of `entries`, in order, owned by the caller; the actions run through `receiver`.
QMenu* contextMenu(const QList<MenuEntry>& entries, QObject* receiver);

} // namespace DrawerRowParts

} // namespace orvane
