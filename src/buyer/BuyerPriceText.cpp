/*
 * Turns amounts, currencies and price bands into the buyer's wording, and a price history into
 * points to draw. The sentences about the usual band get each amount from buyerPriceText, which
 * checks it and then formats it through groupedDigits, so one rule for unreadable amounts covers
 * them all. The functions keep no state, and missing input gives none or an empty list.
 */
#include "buyer/BuyerPriceText.h"

#include "commerce/ReadablePrice.h"
#include "foundation/text/FixedDecimals.h"
#include "foundation/text/UnicodeText.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace orvane {

QString buyerPriceText(double amount, const std::optional<QString>& currency)
{
    // An amount no store charges, or a currency that is not one, is never written out as if it were a price.
    if (!std::isfinite(amount) || std::abs(amount) > kMaxPayableAmount || !isReadableCurrency(currency))
        return kUnreadableAmount;
    // Decides between no decimals and two: 1200 EUR becomes "EUR 1,200", while 43.5 USD becomes
    // "$43.50".
    const bool whole = std::round(amount) == amount;
    const QString digits = groupedDigits(fixedDecimals(amount, whole ? 0 : 2));
    const QString code = currency ? uppercased(*currency) : QString();
    if (code.isEmpty() || code == u"USD")
        return u'$' + digits;
    return code + u' ' + digits;
}

QString decimalPriceText(const QString& decimal, const QString& currency)
{
    bool ok = false;
    // The C locale reads a full stop as the decimal point whatever the user's own locale is.
    const double amount = QLocale::c().toDouble(decimal.trimmed(), &ok);
    if (!ok)
        return currency.isEmpty() ? decimal : currency + u' ' + decimal;
    return buyerPriceText(amount, currency);
}

QString groupedDigits(const QString& formatted)
{
    // Amounts from the server can be negative: the sign stays in front of the grouped digits.
    const bool negative = formatted.startsWith(u'-');
    const QString digits = negative ? formatted.mid(1) : formatted;
    const qsizetype dot = digits.indexOf(u'.');
    QString whole = dot < 0 ? digits : digits.left(dot);
    QString fraction = dot < 0 ? QString() : digits.mid(dot + 1);
    if (whole.isEmpty()) {
        // An empty part is dropped, so the fraction stands in as the whole part.
        whole = fraction;
        fraction.clear();
    }
    QString grouped;
    const qsizetype n = whole.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes in wherever a multiple of three digits is left: "1234567" gets one before
        // index 1 (six left) and one before index 4 (three left), giving "1,234,567".
        if (i > 0 && (n - i) % 3 == 0)
            grouped += u',';
        grouped += whole.at(i);
    }
    if (!fraction.isEmpty())
        grouped += u'.' + fraction;
    return negative ? u'-' + grouped : grouped;
}

std::optional<QString> usualBandText(std::optional<double> price, const std::optional<CommerceBuyerPickBand>& band)
{
    if (!band || !price)
        return std::nullopt;
    const QString low = buyerPriceText(band->low, band->currency);
    QString high = buyerPriceText(band->high, band->currency);
    // The dollar sign is said once for the range, "$40–60". A currency code stays on both ends,
    // "EUR 40–EUR 60".
    if (high.startsWith(u'$'))
        high.remove(0, 1);
    const QString range = low + u'–' + high;
    // Both ends belong to the band: with 40 to 60, a price of exactly 60 is inside, and 65 is "$5
    // over".
    if (*price > band->high)
        return buyerPriceText(*price - band->high, band->currency) + QStringLiteral(" over your usual ") + range + u'.';
    if (*price < band->low)
        return QStringLiteral("Under your usual ") + range + u'.';
    return QStringLiteral("Inside your usual ") + range + u'.';
}

std::optional<QString> positionText(const std::optional<BuyerPriceBand>& band)
{
    if (!band || !band->position)
        return std::nullopt;
    const QString& position = *band->position;
    if (position == u"below")
        return QStringLiteral("Below what you usually pay.");
    if (position == u"within")
        return QStringLiteral("Within what you usually pay.");
    if (position == u"above")
        return QStringLiteral("Above what you usually pay.");
    // A position with any other name gives no sentence rather than a guess.
    return std::nullopt;
}

QList<QPointF> sparklinePoints(const QList<BuyerPricePoint>& points, qreal width, qreal height, qreal inset)
{
    // One point has no line to draw, and `last` would be 0 in the division for x.
    if (points.size() < 2)
        return {};
    const auto [lowest, highest] = std::minmax_element(points.cbegin(), points.cend(),
                                                       [](const BuyerPricePoint& a, const BuyerPricePoint& b) {
                                                           return a.price < b.price;
                                                       });
    const double lo = lowest->price;
    const double range = highest->price - lo;
    const qsizetype last = points.size() - 1;
    QList<QPointF> out;
    out.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        const qreal x = qreal(i) * width / qreal(last);
        // Y grows downwards, so the price share is inverted. With height 54 and inset 4, the
        // highest price lands at 4, the lowest at 50 and one midway at 27. Equal prices would
        // divide by zero, hence the separate case.
        const qreal y = range == 0 ? height * 0.5 : (height - 2 * inset) * (1 - (points[i].price - lo) / range) + inset;
        out.append(QPointF(x, y));
    }
    return out;
}

} // namespace orvane
