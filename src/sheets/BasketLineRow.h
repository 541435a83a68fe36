#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "sheets/BasketPresentation.h"
#include "sheets/BasketPurchaseSheetModel.h"
#include "uikit/OVPalette.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QMenu;
class QToolButton;

namespace orvane {

class OVButton;
class OVParagraph;
class OVSpinner;
class SymbolLabel;

// A plain text of the basket sheet that wraps to as many lines as it needs, up to `maxLines` (0: no limit).
OVParagraph* basketSheetText(const QFont& font, const OVColor& color, int maxLines);

// Everything one basket line shows, from its status, its item and its sheet's latest prepare reply.
struct BasketLineRowState {
    enum class Choice { none, menu, open };
    struct MenuItem {
        QString id; // the candidate's
        QString title;
        bool operator==(const MenuItem&) const = default;
    };

    BasketPresentation::LineStatus status = BasketPresentation::LineStatus::loading;
    QString symbol; // empty while loading: a progress indicator stands in
    OVColor symbolColor = OVPalette::inkMuted();
    QString title;
    std::optional<QString> detail;
    std::optional<QString> statusText;
    OVColor statusColor = OVPalette::accent();
    Choice choice = Choice::none;
    QString menuTitle; // "Choose" or "Change" with the menu
    QList<MenuItem> menu;

    static BasketLineRowState of(BasketPresentation::LineStatus status, const BasketPurchaseSheetModel::Line& line,
                                 const std::optional<CommercePrepareResponse>& prepared);
};

// One line of the basket sheet: its progress, texts and choice, with buttons to open its item in the full purchase
// sheet or remove it. Redraws on its own sheet's changes; controls change in place, so an open menu stays open.
class BasketLineRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSide = 20;
    static constexpr int kInsetH = 16;
    static constexpr int kInsetV = 12;
    static constexpr int kIconGap = 8; // the text column starts at kInsetH + kIconSide + kIconGap

    BasketLineRow(BasketPurchaseSheetModel::LinePtr line, std::weak_ptr<BasketPurchaseSheetModel> model,
                  QWidget* parent = nullptr);

    // The product's name once prepared, else the suggestion's own text, else "".
    static QString title(const BasketPurchaseSheetModel::Line& line,
                         const std::optional<CommercePrepareResponse>& prepared);

    void refresh();

    const QString& lineID() const { return m_lineID; }
    const BasketLineRowState& shown() const { return m_shown; }
    QWidget* progressIndicator() const;
    SymbolLabel* statusSymbol() const { return m_symbol; }
    OVParagraph* titleText() const { return m_title; }
    // Null while hidden.
    OVParagraph* detailText() const;
    OVParagraph* statusText() const;
    // Null while the row shows no such control.
    QToolButton* choiceMenuButton() const;
    QAbstractButton* openButton() const;
    QMenu* choiceMenu() const { return m_menu; }
    QAbstractButton* removeButton() const;

private:
    void choose(const QString& candidateID);
    void openInPurchaseSheet();
    void rebuildMenu(const QList<BasketLineRowState::MenuItem>& items);

    BasketPurchaseSheetModel::LinePtr m_line;
    std::weak_ptr<BasketPurchaseSheetModel> m_model;
    QString m_lineID;
    BasketLineRowState m_shown;
    OncePerTurn m_redraw;

    OVSpinner* m_spinner = nullptr;
    SymbolLabel* m_symbol = nullptr;
    OVParagraph* m_title = nullptr;
    OVParagraph* m_detail = nullptr;
    OVParagraph* m_status = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QList<BasketLineRowState::MenuItem> m_menuItems;
    OVButton* m_open = nullptr;
    OVButton* m_remove = nullptr;
};

} // namespace orvane
