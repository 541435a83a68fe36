#pragma once

#include "checkout/PurchaseBlockCardDecisions.h"

#include <QFrame>
#include <QString>

class QVBoxLayout;
class QWidget;

namespace orvane {

class BuyerPurchase;
class PurchaseBlockModel;

// The sections of the purchase block that ask the user to act on a checkout under way. Each is built afresh from
// the facts of one refresh; its controls call the purchase or its block, which outlive it.
namespace ActionCards {

// The shopping agent is ready to start, in the cloud browser or in the user's Chrome.
QWidget* startCard(BuyerPurchase& purchase, PurchaseBlockModel& block, const ActionCardFacts& facts, QWidget* parent);
// A run on this Mac waits for the spend to be approved in Link.
QWidget* linkApprovalCard(BuyerPurchase& purchase, PurchaseBlockModel& block, const ActionCardFacts& facts,
                          QWidget* parent);
// The store page or cart opened in the browser, with `message` saying which.
QWidget* openedInBrowserSection(BuyerPurchase& purchase, const ActionCardFacts& facts, const QString& message,
                                QWidget* parent);

// The rows of a summary: each a hairline, then the label beside its wrapping value. Named "summaryRows".
QWidget* summaryRowsWidget(const QList<SummaryRow>& rows, QWidget* parent);

// "Finish in Link": opens the Link set-up page, only while the set-up is still needed.
void finishInLink(const PurchaseBlockModel& block);

} // namespace ActionCards

// The run's checkout link as a QR code beside the ways to send it to the phone, on a rounded chip-coloured fill.
class PayOnIPhoneCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kCodeSide = 132;

    PayOnIPhoneCard(BuyerPurchase& purchase, const ActionCardFacts& facts, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvane
