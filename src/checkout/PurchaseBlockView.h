#pragma once

#include "checkout/PurchaseBlockDecisions.h"
#include "foundation/queue/OncePerTurn.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orvane {

class BuyerPurchase;
class CommercePrepareTracker;
class PurchaseBlockModel;

// A pay-with choice: a capsule whose label is ink and SemiBold when selected, muted otherwise; checkable, so
// that accessibility reports the selected one as checked.
class PayWithChoiceButton : public QAbstractButton {
    Q_OBJECT
public:
    PayWithChoiceButton(const QString& text, bool selected, QWidget* parent = nullptr);
    bool selected() const { return isChecked(); }
    QSize sizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {} // the purchase decides, the next refresh shows it
};

// Takes one pick from the decision to buy to a placed order. Shows one section chosen from the purchase, its block
// and the prepare tracker, and below it the "Pay it yourself" offer when the purchase can be retried. Holds nothing
// of its own: the changes of one event-loop turn cause one refresh, and each control calls one operation of the
// observed objects. GUI thread only; the three objects outlive the view.
class PurchaseBlockView : public QWidget {
    Q_OBJECT
public:
    PurchaseBlockView(BuyerPurchase& purchase, PurchaseBlockModel& block, CommercePrepareTracker& prepares,
                      QWidget* parent = nullptr);

    PurchaseBlockSection section() const { return m_section; }
    // Refreshes done so far.
    int refreshCount() const { return m_refreshes; }
    // The facts read at the last refresh.
    const PurchaseBlockFacts& facts() const { return m_facts; }

    // Reads the three objects afresh and rebuilds what changed; called one turn after a change.
    void refresh();

    // The "Pay it yourself" action: only while the purchase can still be retried.
    static void payYourself(BuyerPurchase& purchase);

private:
    void scheduleRefresh();
    QWidget* buildSection();
    QWidget* gettingReadyRow();
    QWidget* mainPanel();
    QWidget* payWithSection();
    QWidget* routeButton();
    QWidget* spendingLimitRow();
    QWidget* otherWays();
    QWidget* payYourselfOffer();
    QWidget* orderedCard();
    // While the purchase waits for the user to sign in again: why, and the way back.
    QWidget* signInAgainCard();
    // The action cards, built from the purchase and block as they stand.
    QWidget* openedInBrowserSection(const QString& message);
    QWidget* executorStartCard();
    QWidget* linkApprovalCard();

    BuyerPurchase& m_purchase;
    PurchaseBlockModel& m_block;
    CommercePrepareTracker& m_prepares;
    QVBoxLayout* m_layout;
    PurchaseBlockFacts m_facts;
    PurchaseBlockSection m_section = PurchaseBlockSection::mainPanel;
    QPointer<QWidget> m_sectionWidget;
    QPointer<QWidget> m_offer;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};
    int m_refreshes = 0;
};

} // namespace orvane
