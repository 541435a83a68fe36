/*
 * Assembles the widgets and layouts that the drawer's card rows are made of. A row first gets its
 * column from tileBesideColumn and fills it with text lines, then joins a button pair to its last
 * line through bottomLine, and finally passes the content to fillWithHoverRow. Most pieces are
 * created without a parent and gain one when they are put into a layout, so a piece that is never
 * inserted remains the caller's to delete.
 */
#include "purchases/DrawerRowParts.h"

#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVParagraph.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace orvane::DrawerRowParts {

QWidget* padded(QWidget* widget, int left, int top, int right, int bottom)
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(widget);
    return box;
}

std::optional<QString> excerptLine(const QString& excerpt)
{
    if (excerpt.isEmpty())
        return std::nullopt;
    return QStringLiteral("“") + excerpt + QStringLiteral("”");
}

OVParagraph* lines(const QString& text, const QFont& font, const OVColor& color, int lines)
{
    auto* paragraph = new OVParagraph(text, font, color, 0);
    paragraph->setMaximumLineCount(lines);
    return paragraph;
}

QVBoxLayout* tileBesideColumn(QWidget& content, QWidget* tile)
{
    auto* columns = bareLayout(new QHBoxLayout(&content), 10);
    columns->addWidget(tile, 0, Qt::AlignTop);
    auto* column = bareLayout(new QVBoxLayout(), 3);
    // The column joins the outer layout before it is returned, so widgets added to it later become
    // children of the content. Its stretch gives it the width the tile leaves.
    columns->addLayout(column, 1);
    return column;
}

ButtonPair buttonPair(const QString& primary, const QString& outline)
{
    ButtonPair pair;
    pair.group = new QWidget();
    auto* layout = bareLayout(new QHBoxLayout(pair.group), 6);
    pair.primary = new OVButton(primary, OVPrimaryButtonStyle(true));
    pair.outline = new OVButton(outline, OVOutlineButtonStyle(true));
    layout->addWidget(pair.primary);
    layout->addWidget(pair.outline);
    // A fixed policy holds the group at its size hint, so spare width goes to the text beside it.
    pair.group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return pair;
}

QHBoxLayout* bottomLine(QWidget* lead, QWidget* trailing)
{
    auto* line = bareLayout(new QHBoxLayout(), 6);
    // The lead gives way first: the buttons keep their size on a narrow row.
    QSizePolicy policy = lead->sizePolicy();
    // Ignoring the width hint keeps a long text from widening the row; the stretch then hands it
    // whatever space is left.
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    policy.setHorizontalStretch(1);
    lead->setSizePolicy(policy);
    line->addWidget(lead, 1, Qt::AlignVCenter);
    line->addSpacing(4);
    line->addWidget(trailing, 0, Qt::AlignVCenter);
    // The row keeps its height when the buttons come and go.
    line->addStrut(trailing->sizeHint().height());
    return line;
}

OVHoverRow* fillWithHoverRow(QWidget& owner, QWidget* content, std::function<void()> action,
                             const QList<QWidget*>& gated, const QList<QWidget*>& gatedAtLineEnd)
{
    auto* row = new OVHoverRow(false, std::move(action), content);
    // The buttons take their own clicks; the labels pass theirs on to the row.
    row->setContentInteractive(true);
    for (QWidget* control : gated)
        showOnlyWhileHovering(*row, *control);
    for (QWidget* control : gatedAtLineEnd)
        showOnlyWhileHovering(*row, *control, false);
    // The layout is installed on the owner, which must not have one yet, because Qt refuses a
    // second.
    auto* outer = new QVBoxLayout(&owner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(row);
    return row;
}

// Each action is connected with the receiver as its context, so it no longer runs once the
// receiver is destroyed. For an entry without a title, the action is ignored.
QMenu* contextMenu(const QList<MenuEntry>& entries, QObject* receiver)
{
    auto* menu = new QMenu();
    for (const MenuEntry& entry : entries) {
        if (entry.isDivider())
            menu->addSeparator();
        else
            menu->addAction(entry.title, receiver, entry.action);
    }
    return menu;
}

} // namespace orvane::DrawerRowParts
