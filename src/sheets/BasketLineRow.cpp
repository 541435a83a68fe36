/*
 * Draws one line of the basket sheet in two steps: the line's status, item and latest reply become
 * one state value, and the row copies that value into widgets it built once. A change signal from
 * the line's own sheet asks for a redraw, and the refresh works out the whole state again instead
 * of patching it. Picking a candidate runs the other way, into the sheet, which is then prepared
 * again. The basket model is held weakly, so each use locks it first and is skipped when it is
 * gone.
 */
#include "sheets/BasketLineRow.h"

#include "commerce/CommercePrepareResponse.h"
#include "sheets/CommercePurchaseSheetController.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSpinner.h"
#include "uikit/SymbolLabel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

using BasketPresentation::LineStatus;

constexpr int kSymbolSize = 16;
constexpr int kTextSpacing = 3;
constexpr int kControlSpacing = 8;

// The #AARRGGBB form keeps the colour's alpha in the style sheet; the plain name would drop it.
QString colorName(const OVColor& color)
{
    return color.color().name(QColor::HexArgb);
}

// The choice menu's button: its title only, in the row's ink, no frame.
class ChoiceMenuButton : public QToolButton {
public:
    ChoiceMenuButton()
    {
        // InstantPopup opens the menu on a plain press; the default mode waits for the button to
        // be held down.
        setPopupMode(QToolButton::InstantPopup);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setCursor(Qt::PointingHandCursor);
        setFont(OVFonts::sans(12));
        restyle();
        // The colour is fixed as text in the style sheet, so a change of appearance needs a new
        // one. The button is the connection's context, which ends the connection with it.
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, [this] { restyle(); });
    }

private:
    void restyle()
    {
        setStyleSheet(
            QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px 2px; color: %1; }"
                           "QToolButton::menu-indicator { image: none; width: 0px; }")
                .arg(colorName(OVPalette::ink())));
    }
};

} // namespace

// The text starts empty and has no parent, so the caller has to put it into a widget's layout,
// which then takes ownership.
OVParagraph* basketSheetText(const QFont& font, const OVColor& color, int maxLines)
{
    auto* text = new OVParagraph(QString(), font, color, 0);
    text->setMaximumLineCount(maxLines);
    return text;
}

// Whatever is not set here keeps the struct's default, so a loading line has its title but no
// symbol, detail, status text or choice.
BasketLineRowState BasketLineRowState::of(LineStatus status, const BasketPurchaseSheetModel::Line& line,
                                          const std::optional<CommercePrepareResponse>& prepared)
{
    BasketLineRowState state;
    state.status = status;
    state.title = BasketLineRow::title(line, prepared);
    switch (status) {
    case LineStatus::loading:
        break;
    case LineStatus::ready:
        state.symbol = QStringLiteral("checkmark.circle.fill");
        state.symbolColor = OVPalette::live();
        break;
    case LineStatus::needsChoice:
        state.symbol = QStringLiteral("questionmark.circle.fill");
        state.symbolColor = OVPalette::accent();
        break;
    case LineStatus::unavailable:
        state.symbol = QStringLiteral("magnifyingglass.circle");
        state.symbolColor = OVPalette::inkMuted();
        break;
    }

    // A line can be loading while `prepared` still holds a reply, so the texts depend on the
    // status first. A failed line without a reply gets neither detail nor status text.
    if (status != LineStatus::loading) {
        if (prepared) {
            const QString detail = BasketPresentation::lineDetail(prepared->purchaseSheet);
            if (!detail.isEmpty())
                state.detail = detail;
        }
        const QString text = BasketPresentation::statusText(status, prepared);
        if (!text.isEmpty())
            state.statusText = text;
        state.statusColor = status == LineStatus::ready ? OVPalette::inkSecondary() : OVPalette::accent();
    }

    // No reply and a reply without a candidate list both become an empty list, so the size is all
    // that is tested below.
    const QList<CommerceCandidateOption> candidates = prepared ? prepared->purchaseSheet.productCandidates.value_or(
                                                          QList<CommerceCandidateOption>())
                                                               : QList<CommerceCandidateOption>();
    // First match wins.
    if (status == LineStatus::loading) {
        state.choice = Choice::none;
    } else if (candidates.size() >= 2) {
        // With three candidates a line that needs a choice reads "Choose" and a ready one
        // "Change". A failed line that still has a reply with two or more candidates also lands
        // here, before the test that would offer "Open…".
        state.choice = Choice::menu;
        state.menuTitle = status == LineStatus::needsChoice ? BasketLineRow::tr("Choose") : BasketLineRow::tr("Change");
    } else if (status == LineStatus::unavailable) {
        state.choice = Choice::open;
    } else if (status == LineStatus::needsChoice && candidates.size() == 1) {
        // A single candidate still has to be picked when the line needs a choice. A ready line
        // with one candidate has nothing to change to and shows no control.
        state.choice = Choice::menu;
        state.menuTitle = BasketLineRow::tr("Choose");
    }
    if (state.choice == Choice::menu) {
        for (const CommerceCandidateOption& candidate : candidates) {
            QString title = candidate.label;
            // Label "Oat milk" with subtitle "1 l" gives "Oat milk · 1 l"; without a subtitle no
            // separator is added.
            if (!candidate.subtitle.isEmpty())
                title += QStringLiteral(" · ") + candidate.subtitle;
            state.menu.append({candidate.id, title});
        }
    }
    return state;
}

// `line` must not be null. The id is read from m_line because the parameter has been moved from by
// then, which relies on m_line being declared before m_lineID.
BasketLineRow::BasketLineRow(BasketPurchaseSheetModel::LinePtr line, std::weak_ptr<BasketPurchaseSheetModel> model,
                             QWidget* parent)
    : QWidget(parent)
    , m_line(std::move(line))
    , m_model(std::move(model))
    , m_lineID(m_line->id)
    , m_redraw(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("basketLine:") + m_lineID);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInsetH, kInsetV, kInsetH, kInsetV);
    row->setSpacing(0);

    // Spinner and symbol share one box of fixed size and refresh shows one of them at a time, so
    // the texts do not shift when loading ends.
    auto* icon = new QWidget;
    icon->setFixedSize(kIconSide, kIconSide);
    auto* iconLayout = new QHBoxLayout(icon);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new OVSpinner(OVSpinner::kSmallSize);
    m_symbol = new SymbolLabel(QString(), OVPalette::inkMuted(), kSymbolSize);
    iconLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    iconLayout->addWidget(m_symbol, 0, Qt::AlignCenter);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(kIconGap);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kTextSpacing);
    m_title = basketSheetText(OVFonts::sans(13, FontWeight::semibold), OVPalette::ink(), 2);
    m_detail = basketSheetText(OVFonts::sans(12), OVPalette::inkSecondary(), 1);
    m_status = basketSheetText(OVFonts::sans(12), OVPalette::accent(), 3);
    column->addWidget(m_title);
    column->addWidget(m_detail);
    column->addWidget(m_status);
    row->addLayout(column, 1);
    // The flexible space between the texts and the controls is never narrower than this.
    row->addSpacing(8);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(kControlSpacing);
    m_menuButton = new ChoiceMenuButton;
    // setMenu does not take ownership, so the menu gets the button as its parent.
    m_menu = new QMenu(m_menuButton);
    m_menuButton->setMenu(m_menu);
    m_open = new OVButton(tr("Open…"), OVOutlineButtonStyle(true));
    connect(m_open, &QAbstractButton::clicked, this, &BasketLineRow::openInPurchaseSheet);
    m_remove = new OVButton(tr("Remove"), OVTextButtonStyle(OVPalette::inkMuted()).withFont(OVFonts::sansSpec(12)));
    m_remove->setToolTip(tr("Dismiss this card"));
    connect(m_remove, &QAbstractButton::clicked, this, [this] {
        if (const auto model = m_model.lock())
            model->remove(*m_line);
    });
    controls->addWidget(m_menuButton, 0, Qt::AlignVCenter);
    controls->addWidget(m_open, 0, Qt::AlignVCenter);
    controls->addWidget(m_remove, 0, Qt::AlignVCenter);
    row->addLayout(controls);
    row->setAlignment(controls, Qt::AlignTop);

    // Later changes go through m_redraw; the first refresh is called directly, so the row is
    // filled before the constructor returns.
    connect(m_line->sheet.get(), &PurchaseBlockModel::changed, this, [this] { m_redraw.request(); });
    refresh();
}

QString BasketLineRow::title(const BasketPurchaseSheetModel::Line& line,
                             const std::optional<CommercePrepareResponse>& prepared)
{
    // An empty product name counts as none, and the suggestion's text is used instead.
    if (prepared && !prepared->purchaseSheet.productName.isEmpty())
        return prepared->purchaseSheet.productName;
    return line.item.suggestion.text.value_or(QString());
}

// Stores the state in m_shown before touching the widgets; the accessors below answer from it.
// Parts that do not apply are hidden, not deleted.
void BasketLineRow::refresh()
{
    const auto& prepared = m_line->sheet->prepared();
    m_shown = BasketLineRowState::of(m_line->status(), *m_line, prepared);

    const bool loading = m_shown.status == LineStatus::loading;
    m_spinner->setVisible(loading);
    m_symbol->setVisible(!loading);
    if (!loading) {
        m_symbol->setSymbol(m_shown.symbol);
        m_symbol->setSymbolColor(m_shown.symbolColor);
    }

    m_title->setText(m_shown.title);
    m_detail->setText(m_shown.detail.value_or(QString()));
    m_detail->setVisible(m_shown.detail.has_value());
    m_status->setText(m_shown.statusText.value_or(QString()));
    m_status->setColor(m_shown.statusColor);
    m_status->setVisible(m_shown.statusText.has_value());

    const bool menu = m_shown.choice == BasketLineRowState::Choice::menu;
    if (menu) {
        if (m_menuButton->text() != m_shown.menuTitle)
            m_menuButton->setText(m_shown.menuTitle);
        // Rebuilt only when the candidates change, so an open menu is left alone.
        if (m_menuItems != m_shown.menu)
            rebuildMenu(m_shown.menu);
    }
    // A hidden menu keeps its entries and m_menuItems, so when the same candidates come back after
    // a reload nothing is rebuilt.
    m_menuButton->setVisible(menu);
    m_open->setVisible(m_shown.choice == BasketLineRowState::Choice::open);
}

void BasketLineRow::rebuildMenu(const QList<BasketLineRowState::MenuItem>& items)
{
    // Records what the menu is built from; refresh compares against this to decide whether to
    // rebuild.
    m_menuItems = items;
    // Clearing deletes the actions the menu owns, and their connections go with them.
    m_menu->clear();
    for (const BasketLineRowState::MenuItem& item : items) {
        // A menu reads "&" as a shortcut mark; the server's text is shown as it stands.
        QAction* action = m_menu->addAction(QString(item.title).replace(u'&', QStringLiteral("&&")));
        // The handler keeps its own copy of the id, since `item` refers to a list that the next
        // refresh replaces.
        const QString id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { choose(id); });
    }
    // "Open…" is hidden while the menu shows, so this last entry is the way to the full purchase
    // sheet.
    m_menu->addSeparator();
    connect(m_menu->addAction(tr("More details…")), &QAction::triggered, this, &BasketLineRow::openInPurchaseSheet);
}

// Clears the line's run id and the basket's message, then prepares the line again. The candidate
// must be set before prepare, which takes no argument and can learn of it only from the sheet.
void BasketLineRow::choose(const QString& candidateID)
{
    m_line->runID.reset();
    if (const auto model = m_model.lock())
        model->setMessage(std::nullopt);
    m_line->sheet->setSelectedProductCandidateID(candidateID);
    m_line->sheet->prepare();
}

// Hands over the item's suggestion alone, not the reply or the chosen candidate, and leaves the
// basket line as it is.
void BasketLineRow::openInPurchaseSheet()
{
    CommercePurchaseSheetController::shared()->show(m_line->item.suggestion, QStringLiteral("basket"), std::nullopt,
                                                    std::nullopt, false);
}

// Returned even while hidden, so callers have to look at its visibility or at shown().
QWidget* BasketLineRow::progressIndicator() const
{
    return m_spinner;
}

// Decided by the state and not by isVisible, which is also false while the row's window is not on
// screen.
OVParagraph* BasketLineRow::detailText() const
{
    return m_shown.detail ? m_detail : nullptr;
}

OVParagraph* BasketLineRow::statusText() const
{
    return m_shown.statusText ? m_status : nullptr;
}

QToolButton* BasketLineRow::choiceMenuButton() const
{
    return m_shown.choice == BasketLineRowState::Choice::menu ? m_menuButton : nullptr;
}

QAbstractButton* BasketLineRow::openButton() const
{
    return m_shown.choice == BasketLineRowState::Choice::open ? m_open : nullptr;
}

// Never null: refresh does not hide this button, whatever the status.
QAbstractButton* BasketLineRow::removeButton() const
{
    return m_remove;
}

} // namespace orvane
