/*
 * Turns a purchase record to and from JSON and into the short texts shown for it. One field table
 * serves both decoding and encoding, so the two cannot drift apart in their key names. The text
 * readers work from the stored fields at each call and change nothing, and detailLine is built
 * from three of them.
 */
#include "graph/BoughtItem.h"

#include "foundation/json/Fields.h"
#include "foundation/text/CurrencyText.h"
#include "foundation/text/SealedText.h"

#include "graph/RecordHash.h"

#include <QStringList>

#include <cmath>

namespace orvane {

namespace {

const auto kBoughtItemFields = json::fields<BoughtItem>(json::optional("product", &BoughtItem::product),
                                                        json::optional("brand", &BoughtItem::brand),
                                                        json::optional("price", &BoughtItem::price),
                                                        json::optional("currency", &BoughtItem::currency),
                                                        json::optional("when", &BoughtItem::when));

} // namespace

json::Decoded<BoughtItem> BoughtItem::decode(const QJsonValue& value)
{
    return kBoughtItemFields.decode(value);
}

QJsonObject BoughtItem::encode() const
{
    return kBoughtItemFields.encode(*this);
}

std::optional<QString> BoughtItem::readableProduct() const
{
    return readableOnceTrimmed(product);
}

std::optional<QString> BoughtItem::readableBrand() const
{
    return readableOnceTrimmed(brand);
}

std::optional<QString> BoughtItem::readableWhen() const
{
    return readableOnceTrimmed(when);
}

std::optional<QString> BoughtItem::priceText(const QLocale& locale) const
{
    // NaN compares false with both bounds below, so without this test it would reach the integer
    // conversion.
    if (!price || !std::isfinite(*price))
        return std::nullopt;
    if (currency && !currency->isEmpty()) {
        // There is no fallback here: when the currency yields no text, the result is none rather
        // than a bare number.
        const auto text = currencyText(*price, *currency, locale, 0);
        return text ? std::optional<QString>(QStringLiteral("~") + *text) : std::nullopt;
    }
    // Only a whole number that a 64-bit integer holds is written; converting any other would be undefined.
    const double whole = std::round(*price);
    // The bounds differ because -2^63 fits a qint64 while 2^63 is one past its maximum. A price of
    // 39.5 rounds to 40 and gives "~40".
    if (whole < -0x1p63 || whole >= 0x1p63)
        return std::nullopt;
    return QStringLiteral("~") + QString::number(static_cast<qint64>(whole));
}

QString BoughtItem::detailLine(const QLocale& locale) const
{
    QStringList parts;
    for (const std::optional<QString>& part : {readableBrand(), priceText(locale), readableWhen()}) {
        // Absent parts are skipped before the join, so no stray separator appears.
        if (part)
            parts.append(*part);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

size_t qHash(const BoughtItem& b, size_t seed) noexcept
{
    return RecordHash(seed).add(b.product).add(b.brand).add(b.price).add(b.currency).add(b.when).value();
}

} // namespace orvane
