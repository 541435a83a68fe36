#pragma once

#include "commerce/BuyerPriceHistory.h"
#include "commerce/CommerceBuyerPickBand.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace orvane {

// "$" and the amount for US dollars or no currency, else the upper-cased code and a space; whole amounts
// without decimals, others with two, a full stop as decimal separator and commas between thousands. An amount that is
// not finite or beyond kMaxPayableAmount either way, or a currency that is not an ISO 4217 code, gives
// kUnreadableAmount.
QString buyerPriceText(double amount, const std::optional<QString>& currency);
// A decimal text from the server ("43.19") the same way; when it is not a number, the text as it came after the
// currency code, if any.
QString decimalPriceText(const QString& decimal, const QString& currency);
inline const QString kUnreadableAmount = QStringLiteral("\u2014");
// Said in place of a pick's price and its purchase when its amounts do not read (pickPriceReadable).
inline const QString kPriceUnreadable = QStringLiteral(
    "The store's price couldn't be read, so it can't be bought here.");
// Commas between groups of three digits of the whole part; a leading minus sign stays outside the groups.
QString groupedDigits(const QString& formatted);
// Where a price stands against the user's usual band, e.g. "$5 over your usual $40–60.".
std::optional<QString> usualBandText(std::optional<double> price, const std::optional<CommerceBuyerPickBand>& band);
std::optional<QString> positionText(const std::optional<BuyerPriceBand>& band);
// The points of a price line in a `width` × `height` box, highest price at `inset` from the top; empty for
// fewer than two points, a flat history at half height.
QList<QPointF> sparklinePoints(const QList<BuyerPricePoint>& points, qreal width, qreal height, qreal inset);

} // namespace orvane
