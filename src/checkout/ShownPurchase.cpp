#include "checkout/ShownPurchase.h"

#include "buyer/BuyerPriceText.h"
#include "foundation/strict/TextOrder.h"
#include "foundation/text/BoundedText.h"
#include "foundation/text/RegistrableDomain.h"
#include "foundation/text/UnicodeText.h"

#include <QUrl>

#include <cmath>

namespace orvane {

namespace {

const QString kSoNothingSent = QStringLiteral(", so nothing was sent.");

// A name from a server or the store as a sentence shows it: one line, bounded, without direction controls.
QString sentenceName(const QString& text)
{
    return withoutDirectionControls(boundedText(trimmed(text).simplified(), kMaxNameUnits));
}

// Titles and options as people tell them apart: case and runs of blanks don't count.
bool sameWords(const QString& a, const QString& b)
{
    return strict::textEqual(lowercased(a.simplified()), lowercased(b.simplified()));
}

QString itemCount(qint64 n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

// A money text of the terms ("39.99") in hundredths; none when it is not one.
std::optional<qint64> cents(const QString& money)
{
    const qsizetype dot = money.indexOf(u'.');
    if (dot < 1 || money.size() - dot != 3)
        return std::nullopt;
    bool wholeRead = false;
    bool fractionRead = false;
    const qint64 whole = money.left(dot).toLongLong(&wholeRead);
    const qint64 fraction = money.mid(dot + 1).toLongLong(&fractionRead);
    qint64 total = 0;
    if (!wholeRead || !fractionRead || whole < 0 || fraction < 0 || !money.mid(dot + 1).front().isDigit()
        || __builtin_mul_overflow(whole, qint64(100), &total) || __builtin_add_overflow(total, fraction, &total))
        return std::nullopt;
    return total;
}

QString productDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    const QString chosen = sentenceName(shown.title);
    const QString store = sentenceName(terms.title);
    // The same words under another id: a listing that only looks like the one chosen.
    if (sameWords(shown.title, terms.title) && !store.isEmpty())
        return QStringLiteral("The store's checkout is for another product named ") + store
               + QStringLiteral(", not the one you chose");
    return QStringLiteral("The store's checkout is for ")
           + (store.isEmpty() ? QStringLiteral("another product") : store)
           + (chosen.isEmpty() ? QStringLiteral(", not the one you chose")
                               : QStringLiteral(", not the ") + chosen + QStringLiteral(" you chose"));
}

std::optional<QString> variantDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    const bool same = shown.variantID ? terms.variantID && strict::textEqual(*shown.variantID, *terms.variantID)
                                      : !terms.variantID;
    if (same || !shown.showsVariants)
        return std::nullopt;
    const QString variant = sentenceName(shown.variantTitle);
    if (variant.isEmpty() && !shown.variantID)
        return QStringLiteral("The store's checkout is for a variant you didn't choose");
    return QStringLiteral("The store's checkout is for another variant")
           + (variant.isEmpty() ? QStringLiteral(", not the one you chose")
                                : QStringLiteral(", not the ") + variant + QStringLiteral(" you chose"));
}

std::optional<QString> optionsDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    if (sameWords(shown.options, terms.options))
        return std::nullopt;
    const QString chosen = sentenceName(shown.options);
    const QString store = sentenceName(terms.options);
    if (store.isEmpty())
        return QStringLiteral("The store's checkout leaves out the ") + chosen + QStringLiteral(" you chose");
    if (chosen.isEmpty())
        return QStringLiteral("The store's checkout adds ") + store + QStringLiteral(", which you didn't choose");
    return QStringLiteral("The store's checkout is with ") + store + QStringLiteral(", not the ") + chosen
           + QStringLiteral(" you chose");
}

std::optional<QString> storeDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    const QString named = sentenceName(shown.store);
    const QString site = storeSite(shown.store);
    if (!named.isEmpty() && site.isEmpty())
        return kNoStoreShown;
    const QString host = QUrl(terms.merchantOrigin).host(QUrl::FullyEncoded);
    if (onStoreSite(host, site))
        return std::nullopt;
    // The host as the store wrote it, in ACE form: a look-alike in another script reads as what it is.
    const QString ace = aceHost(host).value_or(host);
    return QStringLiteral("The store's checkout is at ") + sentenceName(ace)
           + (named.isEmpty() ? QStringLiteral(", a store you didn't choose")
                              : QStringLiteral(", not ") + named + QStringLiteral(" where you chose to buy"))
           + kSoNothingSent;
}

} // namespace

QString storeSite(const QString& merchantDomain)
{
    return registrableDomain(merchantDomain).value_or(QString());
}

bool onStoreSite(const QString& host, const QString& site)
{
    return !site.isEmpty() && registrableDomain(host) == site;
}

ShownPurchase ShownPurchase::approved(const PurchaseTerms& terms)
{
    ShownPurchase shown;
    shown.productID = terms.productID;
    shown.variantID = terms.variantID;
    shown.options = terms.options;
    shown.title = terms.title;
    shown.store = QUrl(terms.merchantOrigin).host(QUrl::FullyEncoded);
    shown.quantity = terms.quantity;
    shown.unitPriceCents = cents(terms.unitPrice);
    shown.currency = terms.currency;
    return shown;
}

ShownPurchase ShownPurchase::onSheet(const CommercePurchaseSheet& sheet, const std::optional<QString>& railCurrency)
{
    ShownPurchase shown;
    shown.productID = sheet.selectedProductCandidateId;
    shown.showsVariants = false;
    shown.title = sheet.productName;
    shown.store = sheet.merchantDomain;
    shown.quantity = shownQuantity(sheet.quantity);
    shown.unitPriceCents = shownCents(sheetUnitPrice(sheet));
    shown.currency = sheetCurrency(sheet, railCurrency);
    return shown;
}

qint64 shownQuantity(qint64 quantity)
{
    return quantity < 2 ? 1 : quantity;
}

QString shownCurrency(const std::optional<QString>& currency)
{
    const QString code = currency ? uppercased(trimmed(*currency)) : QString();
    return code.isEmpty() ? QStringLiteral("USD") : code;
}

QString sheetCurrency(const CommercePurchaseSheet& sheet, const std::optional<QString>& railCurrency)
{
    // A blank code names no currency: the next source decides.
    const auto named = [](const std::optional<QString>& code) {
        return code && !trimmed(*code).isEmpty() ? code : std::nullopt;
    };
    std::optional<QString> currency = sheet.currentPrice ? named(sheet.currentPriceCurrency) : std::nullopt;
    if (!currency && sheet.lastPrice)
        currency = named(sheet.lastPriceCurrency);
    return shownCurrency(currency ? currency : railCurrency);
}

std::optional<double> sheetUnitPrice(const CommercePurchaseSheet& sheet)
{
    return sheet.currentPrice ? sheet.currentPrice : sheet.lastPrice;
}

std::optional<qint64> shownCents(std::optional<double> amount)
{
    if (!amount || !std::isfinite(*amount) || *amount < 0 || *amount > 1e10)
        return std::nullopt;
    return std::llround(*amount * 100.0);
}

std::optional<QString> shownPurchaseDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    const bool sameID = !shown.productID || (terms.productID && strict::textEqual(*shown.productID, *terms.productID));
    if (!sameID || !sameWords(shown.title, terms.title))
        return productDifference(shown, terms) + kSoNothingSent;
    if (const std::optional<QString> variant = variantDifference(shown, terms))
        return *variant + kSoNothingSent;
    if (const std::optional<QString> options = optionsDifference(shown, terms))
        return *options + kSoNothingSent;
    if (const std::optional<QString> store = storeDifference(shown, terms))
        return store;
    if (terms.quantity != shown.quantity)
        return QStringLiteral("The store's checkout is for ") + itemCount(terms.quantity) + QStringLiteral(", not the ")
               + QString::number(shown.quantity) + QStringLiteral(" you chose") + kSoNothingSent;
    if (terms.currency != shown.currency)
        return QStringLiteral("The store's checkout is in ") + sentenceName(terms.currency)
               + QStringLiteral(", but your spending limit is in ") + sentenceName(shown.currency) + kSoNothingSent;
    const std::optional<qint64> unit = cents(terms.unitPrice);
    const std::optional<qint64> subtotal = cents(terms.confirmedTotal);
    const std::optional<qint64> grandTotal = cents(terms.confirmedGrandTotal);
    if (!unit || !subtotal || !grandTotal)
        return kTermsUnreadable;
    if (shown.unitPriceCents && *unit > *shown.unitPriceCents)
        return QStringLiteral("The store's price is ") + decimalPriceText(terms.unitPrice, terms.currency)
               + QStringLiteral(", not the ") + buyerPriceText(double(*shown.unitPriceCents) / 100.0, shown.currency)
               + QStringLiteral(" you saw") + kSoNothingSent;
    qint64 lines = 0;
    if (__builtin_mul_overflow(*unit, terms.quantity, &lines) || lines != *subtotal || *subtotal > *grandTotal)
        return kTotalsDontAddUp;
    return std::nullopt;
}

std::optional<qint64> priceAboveShown(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    const std::optional<qint64> unit = cents(terms.unitPrice);
    if (!unit || !shown.unitPriceCents || *unit <= *shown.unitPriceCents)
        return std::nullopt;
    ShownPurchase atStorePrice = shown;
    atStorePrice.unitPriceCents = unit;
    if (shownPurchaseDifference(atStorePrice, terms))
        return std::nullopt;
    return unit;
}

} // namespace orvane
