#pragma once

#include "checkout/EarlierOrder.h"
#include "checkout/ShownPurchase.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/CommerceBuyerPick.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

class BuyerSurfaceModel;

// What the for-you screen shows, first match wins: the lead pick, the agent's question once no picks are pending,
// the spinner while they are, else the line sending the user to the chat.
enum class BuyerForYouState { lead, question, pending, empty };

BuyerForYouState forYouState(bool hasLead, bool hasQuestion, bool picksPending);
BuyerForYouState forYouState(const BuyerSurfaceModel& model);

// The picks offered besides the lead, in order: not the lead, not a close match, at most three.
QList<CommerceBuyerPick> otherPicks(const QList<CommerceBuyerPick>& picks,
                                    const std::optional<CommerceBuyerPick>& lead);
QList<CommerceBuyerPick> otherPicks(const BuyerSurfaceModel& model);

// A title's size by its length: `shortSize` up to 22 characters (grapheme clusters), `longSize` from 23.
qreal titleSizeByLength(const QString& title, qreal shortSize, qreal longSize);
// The lead title's size: 44 up to 22 characters, 36 from 23.
qreal leadTitleSize(const QString& title);

// "Buy · <price>" with the price of one the buy sheet draws for the purchase (a press holds the store's price against
// it), or "Buy" without one; "Buy again · <price>" after an earlier order of the card; "Approve in Link" while the
// card's purchase waits for the user there.
QString buyLabel(const ShownPurchase& shown, const std::optional<EarlierOrder>& earlier = std::nullopt);

// A chip under the lead: the stock in warning text, or a figure line.
struct BuyerChip {
    QString text;
    bool warning = false;

    bool operator==(const BuyerChip&) const = default;
};

// The stock chip when the product has a stock, then up to three figure lines of the loaded detail.
QList<BuyerChip> chipTexts(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail);

} // namespace orvane
