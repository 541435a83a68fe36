#pragma once

#include "commerce/CommerceBuyerPick.h"

#include <QString>

#include <optional>

class QWidget;

namespace orvane {

class BuyerSurfaceModel;
class OVLabel;

// "Ordered Mar 4 · $43.19" when the window's card was ordered already (or is being ordered), in the app's zone.
std::optional<QString> earlierOrderLine(const BuyerSurfaceModel& model);
// The line as a small muted label beside a buy button; null without an earlier order.
OVLabel* earlierOrderLabel(const BuyerSurfaceModel& model);

// What stands in a buy button's place when the pick's amounts do not read (pickPriceReadable): the sentence, no
// purchase.
OVLabel* priceUnreadableLabel();

// What a buy button does: the buy sheet, or after an earlier order of the card first the question that names that
// order; only "Buy again" starts a second purchase. Nothing for a pick whose price does not read.
void pressBuy(BuyerSurfaceModel& model, const CommerceBuyerPick& pick, QWidget* window);

} // namespace orvane
