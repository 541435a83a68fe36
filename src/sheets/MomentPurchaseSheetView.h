#pragma once

#include "checkout/EarlierOrder.h"
#include "checkout/ShownPurchase.h"
#include "foundation/queue/OncePerTurn.h"
#include "uikit/OVPalette.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace orvane {

class AppTimeZoneRevision;
class MomentPurchaseSheetModel;
class OVButton;
class OVLabel;
class OVParagraph;
class ReorderBadge;
class ReorderDetailValue;
class SymbolLabel;

// The reorder window's card: the product running low, the item with its store and price against the last order, how
// it is paid and when it arrives, what is safe, the one-time set-up, the checkout buttons, a status line and the
// footer links. Every text comes from ReorderCopy at each redraw; server texts are plain text.
class MomentPurchaseSheetView : public QWidget {
    Q_OBJECT
public:
    MomentPurchaseSheetView(MomentPurchaseSheetModel& model, AppTimeZoneRevision& timeZone, QWidget* parent = nullptr);

    // The card's corner radius; the window is cut to it where the desktop does not composite.
    static constexpr qreal kCornerRadius = 14;

    // The height the card needs at its fixed width.
    int fittingHeight() const;
    // Redraws every text from the model now.
    void refresh();

    // The store's page when there is one (the window stays), else the commerce purchase sheet.
    static void openStoreOrHandOff(MomentPurchaseSheetModel& model);
    // The approval page while Link waits, else the Link checkout when it can be asked for, with what the window drew
    // as the press's purchase, else nothing.
    static void checkoutAction(MomentPurchaseSheetModel& model, const std::optional<ShownPurchase>& drawn);
    // Link's own set-up page, while Link still needs setting up.
    static void finishInLink(MomentPurchaseSheetModel& model);

    QAbstractButton* closeButton() const { return m_close; }
    OVButton* checkoutButton() const { return m_checkout; }
    OVButton* finishInLinkButton() const { return m_finishInLink; }
    OVButton* snoozeButton() const { return m_snooze; }
    OVButton* neverSuggestButton() const { return m_never; }
    OVButton* editOrderButton() const { return m_edit; }
    OVParagraph* statusLabel() const { return m_status; }

signals:
    // The card grew or shrank: a status line wrapped, the set-up appeared.
    void fittingHeightChanged(int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildItemRow();
    QWidget* buildDetails();
    QWidget* buildSafety();
    QWidget* buildButtons();
    QWidget* buildFooter();
    void runCheckoutButton();

    QPointer<MomentPurchaseSheetModel> m_model;
    QAbstractButton* m_close = nullptr;
    OVParagraph* m_title = nullptr;
    OVParagraph* m_reorderLine = nullptr;
    ReorderBadge* m_monogramBadge = nullptr;
    OVParagraph* m_product = nullptr;
    OVParagraph* m_subtitle = nullptr;
    QWidget* m_priceBlock = nullptr;
    OVLabel* m_price = nullptr;
    OVLabel* m_comparison = nullptr;
    ReorderDetailValue* m_payWith = nullptr;
    ReorderDetailValue* m_arrives = nullptr;
    OVLabel* m_safety = nullptr;
    OVLabel* m_cap = nullptr;
    OVButton* m_checkout = nullptr;
    OVButton* m_finishInLink = nullptr;
    OVButton* m_snooze = nullptr;
    OVParagraph* m_status = nullptr;
    OVButton* m_never = nullptr;
    OVButton* m_edit = nullptr;
    QWidget* m_setup = nullptr;
    bool m_checkoutOpensStore = false;
    // The card's order placed, or being placed, before this sheet started one.
    std::optional<EarlierOrder> m_earlier;
    // The purchase as the last redraw drew it.
    std::optional<ShownPurchase> m_drawn;
    int m_fittingHeight = 0;
    OncePerTurn m_redraw;
};

} // namespace orvane
