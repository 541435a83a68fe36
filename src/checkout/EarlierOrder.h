#pragma once

#include "checkout/ExecutorOrderLedger.h"
#include "commerce/CommerceCards.h"
#include "commerce/CommerceRunConfirmResponse.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

class QWidget;

namespace orvane {

// An order Nembry placed, or is placing, for a buying card: what every place that offers the card again says of it,
// and what a second purchase has to name.
struct EarlierOrder {
    QString title; // the item ordered; empty when only the card's mark is known
    QString total; // what the store charged; empty while the order is being placed, or when its amount didn't read
    QString currency;
    // The most the user approved, while the order is being placed.
    QString limit;
    QString limitCurrency;
    qint64 orderedAtMs = 0;
    std::optional<QString> orderID;
    std::optional<QString> runID;
    std::optional<QString> candidateID;
    bool inFlight = false;
    // Nothing is ordered yet: the spend waits for the user's approval in Link.
    bool awaitingLink = false;
    // Link let the spend go without approving it: nothing was approved, nothing is being ordered.
    bool linkReleased = false;
    // Link let the spend go without saying whether it approved it: Nembry is still checking whether it was ordered.
    bool linkGone = false;

    bool operator==(const EarlierOrder&) const = default;

    // The account's own record when there is one (it knows a run still going), else the service's mark on the card.
    static std::optional<EarlierOrder> from(const std::optional<ExecutorOrderRecord>& record,
                                            const std::optional<CardOrder>& marked);
    // For the card with this id, of the account: its record in the ledger, or the service's mark on the ask.
    static std::optional<EarlierOrder> forCard(const QString& suggestionID, const QString& userID,
                                               const QList<AskCard>& asks, const ExecutorOrderLedger& ledger);
    // The same with the service's mark as the card carries it (an item on the user's list, or an ask).
    static std::optional<EarlierOrder> forCard(const QString& suggestionID, const QString& userID,
                                               const std::optional<CardOrder>& marked,
                                               const ExecutorOrderLedger& ledger);

    // An order the store's own checkout confirmed at `atMs`; none unless the reply is settled.
    static std::optional<EarlierOrder> fromConfirm(const CommerceRunConfirmResponse& reply, qint64 atMs);

    // The same for the signed-in account, with the shared ledger.
    static std::optional<EarlierOrder> ofSignedInAccount(const QString& suggestionID, const QList<AskCard>& asks = {});

    // "Ordered Mar 4 · $43.19" once the store has the order ("Ordered Mar 4" when its amount didn't read); before that
    // "Waiting for Link · $41.04" while Link waits, then "Approved · Nembry is placing your order"; "Not approved in
    // Link · nothing ordered" once Link let the spend go, "Nembry is still checking on this purchase" when it let it go
    // without saying whether it approved.
    QString line(const QLocale& locale, const QTimeZone& zone) const;
    // What a button offering the card again says: "Approve in Link" while the spend waits there, else `againTitle`.
    QString buyTitle() const;
    // "Buy another" while the order is still being placed (it may yet fail), "Buy again" once the store has it, "Buy"
    // when nothing was approved.
    QString againTitle() const;
    // What the question before a second purchase says: the earlier order named by its item, date, total and number.
    QString buyAgainQuestion(const QLocale& locale, const QTimeZone& zone) const;
};

// The label of a button that buys something already ordered.
inline const QString kBuyAgain = QStringLiteral("Buy again");
// The same while the earlier order is still being placed.
inline const QString kBuyAnother = QStringLiteral("Buy another");
// The label of a button that opens a purchase whose spend waits for the user in Link.
inline const QString kApproveInLinkTitle = QStringLiteral("Approve in Link");

// Asks before a second purchase, naming the earlier order; true when the user chose its `againTitle`.
bool confirmBuyAgain(const EarlierOrder& earlier, QWidget* window);

} // namespace orvane
