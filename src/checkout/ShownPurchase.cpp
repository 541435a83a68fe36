/*
 * Decides whether a store's terms describe the purchase the user saw, and builds both that shown
 * value and the lines drawn from it. A ShownPurchase is made from a prepared sheet or from
 * approved terms; shownPurchaseDifference holds it against PurchaseTerms in a fixed order, and the
 * first mismatch becomes the returned sentence. Prices are compared as whole hundredths, and only
 * after the currencies have proved equal. priceAboveShown repeats that comparison with the store's
 * price put in, which finds terms that differ by a higher price alone.
 */
#include "checkout/ShownPurchase.h"

#include "buyer/BuyerPriceText.h"
#include "foundation/strict/TextOrder.h"
#include "foundation/text/BoundedText.h"
#include "foundation/text/ReadableText.h"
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
    // Simplifying turns line breaks and runs of white space into single spaces before the length
    // is bounded, so the limit is spent on visible text.
    return withoutDirectionControls(boundedText(trimmed(text).simplified(), kMaxNameUnits));
}

QString itemCount(qint64 n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

// A money text of the terms ("39.99") in hundredths; none when it is not one.
std::optional<qint64> cents(const QString& money)
{
    const qsizetype dot = money.indexOf(u'.');
    // Demands at least one character before the dot and exactly two after it. "39.99" has its dot
    // at 2 and size 5, and 5 - 2 is 3; "39.9", "39" and ".99" give none.
    if (dot < 1 || money.size() - dot != 3)
        return std::nullopt;
    bool wholeRead = false;
    bool fractionRead = false;
    const qint64 whole = money.left(dot).toLongLong(&wholeRead);
    const qint64 fraction = money.mid(dot + 1).toLongLong(&fractionRead);
    qint64 total = 0;
    // The first character after the dot must be a digit because toLongLong also takes a sign, so
    // "39.+9" would otherwise read as 9 hundredths. The checked arithmetic turns an amount too
    // large for 64 bits into none instead of a wrapped number. For "39.99" it gives 39 * 100 + 99
    // = 3999.
    if (!wholeRead || !fractionRead || whole < 0 || fraction < 0 || !money.mid(dot + 1).front().isDigit()
        || __builtin_mul_overflow(whole, qint64(100), &total) || __builtin_add_overflow(total, fraction, &total))
        return std::nullopt;
    return total;
}

QString centsText(qint64 amount, const QString& currency)
{
    // Goes back to a floating amount for display only; comparisons stay in hundredths.
    return buyerPriceText(double(amount) / 100.0, currency);
}

// The title as it was drawn, when it was: whole, and every character showing as it is.
std::optional<QString> titleStop(const ShownPurchase& shown)
{
    if (graphemeCount(shown.title) > kMaxShownTitle)
        return kTitleTooLong;
    if (!readsAsHeld(shown.title) || !readsAsHeld(shown.options))
        return kTitleUnreadable;
    return std::nullopt;
}

// Called once a product mismatch is established, so it only picks the wording. It returns the
// sentence without its ending, which the caller adds; the variant and options functions do the
// same.
QString productDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    const QString chosen = sentenceName(shown.title);
    const QString store = sentenceName(terms.title);
    // The same words under another id: a listing that only looks like the one chosen.
    if (sameReadWords(shown.title, terms.title) && !store.isEmpty())
        return QStringLiteral("The store's checkout is for another product named ") + store
               + QStringLiteral(", not the one you chose");
    return QStringLiteral("The store's checkout is for ")
           + (store.isEmpty() ? QStringLiteral("another product") : store)
           + (chosen.isEmpty() ? QStringLiteral(", not the one you chose")
                               : QStringLiteral(", not the ") + chosen + QStringLiteral(" you chose"));
}

std::optional<QString> variantDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    // With no id drawn, only terms that name no variant agree. With an id drawn, the terms must
    // carry the same one, so a missing id on either side alone is a difference.
    const bool same = shown.variantID ? terms.variantID && strict::textEqual(*shown.variantID, *terms.variantID)
                                      : !terms.variantID;
    if (same)
        return std::nullopt;
    const QString variant = sentenceName(shown.variantTitle);
    // Nothing about a variant was on the surface, so the sentence can't speak of "another" one.
    if (variant.isEmpty() && !shown.variantID)
        return QStringLiteral("The store's checkout is for a variant you didn't choose");
    return QStringLiteral("The store's checkout is for another variant")
           + (variant.isEmpty() ? QStringLiteral(", not the one you chose")
                                : QStringLiteral(", not the ") + variant + QStringLiteral(" you chose"));
}

std::optional<QString> optionsDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    if (sameReadWords(shown.options, terms.options))
        return std::nullopt;
    const QString chosen = sentenceName(shown.options);
    const QString store = sentenceName(terms.options);
    // The texts are known to differ here, so an empty side means the options were dropped or added
    // rather than swapped.
    if (store.isEmpty())
        return QStringLiteral("The store's checkout leaves out the ") + chosen + QStringLiteral(" you chose");
    if (chosen.isEmpty())
        return QStringLiteral("The store's checkout adds ") + store + QStringLiteral(", which you didn't choose");
    return QStringLiteral("The store's checkout is with ") + store + QStringLiteral(", not the ") + chosen
           + QStringLiteral(" you chose");
}

std::optional<QString> storeDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    const QString site = storeSite(shown.store);
    // A store was named but has no site of its own, so there is nothing to compare. A blank store
    // passes this line and is stopped below, because an empty site matches no host.
    if (!trimmed(shown.store).isEmpty() && site.isEmpty())
        return kNoStoreShown;
    const QString host = QUrl(terms.merchantOrigin).host(QUrl::FullyEncoded);
    if (onStoreSite(host, site))
        return std::nullopt;
    // The host as the app shows hosts: a look-alike in another script reads as what it is.
    const QString named = sentenceName(shownHost(site));
    const QString shownAt = shownHost(host);
    return QStringLiteral("The store's checkout is at ") + sentenceName(shownAt.isEmpty() ? host : shownAt)
           + (named.isEmpty() ? QStringLiteral(", a store you didn't choose")
                              : QStringLiteral(", not ") + named + QStringLiteral(" where you chose to buy"))
           + kSoNothingSent;
}

// Expects `unit` to be the terms' unit price already read into hundredths, in the same currency as
// the shown price. Only a higher price stops: with 3999 shown, 4000 is refused while 3999 and 3500
// pass.
std::optional<QString> priceDifference(const ShownPurchase& shown, const PurchaseTerms& terms, qint64 unit)
{
    if (!shown.unitPriceCents)
        return QStringLiteral("The store's price is ") + decimalPriceText(terms.unitPrice, terms.currency)
               + QStringLiteral(", but no price was shown to you") + kSoNothingSent;
    if (unit > *shown.unitPriceCents)
        return QStringLiteral("The store's price is ") + decimalPriceText(terms.unitPrice, terms.currency)
               + QStringLiteral(", not the ") + centsText(*shown.unitPriceCents, shown.currency)
               + QStringLiteral(" you saw") + kSoNothingSent;
    return std::nullopt;
}

} // namespace

QString storeSite(const QString& merchantDomain)
{
    return registrableDomain(merchantDomain).value_or(QString());
}

bool onStoreSite(const QString& host, const QString& site)
{
    // A host without a registrable domain gives an empty optional, which equals no string, so it
    // lies on no site.
    return !site.isEmpty() && registrableDomain(host) == site;
}

QString shownOriginHost(const QString& merchantOrigin)
{
    const QUrl origin(merchantOrigin, QUrl::StrictMode);
    // Strict parsing rejects a malformed origin instead of repairing it; the text is then returned
    // as written, so the caller still has something to show.
    const QString host = origin.isValid() ? shownHost(origin.host(QUrl::FullyEncoded)) : QString();
    return host.isEmpty() ? merchantOrigin : host;
}

// The variant's words and the merchant's name stay empty, since they aren't filled from the terms.
// A unit price that can't be read leaves no shown price, and a later comparison then stops on it.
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

ShownPurchase ShownPurchase::onSheet(const CommercePrepareResponse& prepared)
{
    const CommercePurchaseSheet& sheet = prepared.purchaseSheet;
    const auto& rail = prepared.paymentRailSummary;
    ShownPurchase shown;
    shown.productID = sheet.selectedProductCandidateId;
    shown.title = sheet.productName;
    // The variant of the pick the sheet selected, as the prepare reply carries it.
    for (const CommerceBuyerPick& pick : prepared.picks.value_or(QList<CommerceBuyerPick>())) {
        // Both ids must be present, so a pick without an id can't match a sheet without a
        // selection. The first match decides. Without one the variant id stays empty, and terms
        // naming a variant are refused later.
        if (pick.product && pick.candidateId && shown.productID && *pick.candidateId == *shown.productID) {
            const PickVariant variant = pickVariant(*pick.product);
            shown.variantID = variant.id;
            shown.variantTitle = variant.title;
            break;
        }
    }
    shown.store = sheet.merchantDomain;
    shown.merchantName = sheet.merchantName;
    // Zero and negative quantities are shown as 1, so the line drawn and the value compared with
    // the terms are the same number.
    shown.quantity = sheet.quantity < 2 ? 1 : sheet.quantity;
    // Price and currency follow the same preference, current before last, but are chosen
    // separately: a current price without a currency can take the last price's code.
    shown.unitPriceCents = shownCents(sheetUnitPrice(sheet));
    shown.currency = sheetCurrency(sheet, rail ? std::optional<QString>(rail->currency) : std::nullopt);
    return shown;
}

QString shownTitleLine(const ShownPurchase& shown)
{
    // The length is counted before trimming, as titleStop counts it, so a title is cut here
    // exactly when the press would stop on it.
    const QString title = graphemeCount(shown.title) > kMaxShownTitle ? boundedText(shown.title, kMaxShownTitle)
                                                                      : shown.title;
    return trimmed(title);
}

QString shownItem(const ShownPurchase& shown)
{
    return QString::number(shown.quantity) + QStringLiteral(" × ") + shownTitleLine(shown);
}

QString shownVariant(const ShownPurchase& shown)
{
    QStringList parts;
    if (!trimmed(shown.variantTitle).isEmpty())
        parts.append(trimmed(shown.variantTitle));
    if (!trimmed(shown.options).isEmpty())
        parts.append(trimmed(shown.options));
    return parts.join(QStringLiteral(" · "));
}

QString shownStoreLine(const ShownPurchase& shown)
{
    const QString site = storeSite(shown.store);
    // A name that is no store of its own is drawn as it came: the press stops on it.
    const QString domain = site.isEmpty() ? trimmed(shown.store) : shownHost(site);
    const QString name = trimmed(shown.merchantName);
    // Avoids naming the store twice: the merchant "Amazon.com" at amazon.com is drawn as the
    // domain alone.
    if (name.isEmpty() || lowercased(name) == lowercased(domain))
        return domain;
    return domain.isEmpty() ? name : name + QStringLiteral(" · ") + domain;
}

std::optional<double> shownUnitPrice(const ShownPurchase& shown)
{
    return shown.unitPriceCents ? std::optional<double>(double(*shown.unitPriceCents) / 100.0) : std::nullopt;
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
    // A currency counts only when its price is there. With no current price, a last price in "eur"
    // and a rail in "USD", the result is "EUR"; with neither price, the rail decides.
    std::optional<QString> currency = sheet.currentPrice ? named(sheet.currentPriceCurrency) : std::nullopt;
    if (!currency && sheet.lastPrice)
        currency = named(sheet.lastPriceCurrency);
    return shownCurrency(currency ? currency : named(railCurrency));
}

QString sheetPriceCurrency(const std::optional<QString>& named, const CommercePurchaseSheet& sheet,
                           const std::optional<QString>& railCurrency)
{
    return named && !trimmed(*named).isEmpty() ? shownCurrency(named) : sheetCurrency(sheet, railCurrency);
}

std::optional<double> sheetUnitPrice(const CommercePurchaseSheet& sheet)
{
    return sheet.currentPrice ? sheet.currentPrice : sheet.lastPrice;
}

std::optional<qint64> shownCents(std::optional<double> amount)
{
    // Rejects NaN, infinities, negatives and anything above 1e10. The upper bound keeps the
    // product at 1e12 or less, well inside 64 bits, so the rounding below can't overflow.
    if (!amount || !std::isfinite(*amount) || *amount < 0 || *amount > 1e10)
        return std::nullopt;
    // Rounds rather than truncates: 19.99 * 100 comes out just under 1999 in binary floating
    // point, and cutting it off would lose a cent.
    return std::llround(*amount * 100.0);
}

PickVariant pickVariant(const CommerceBuyerPickProduct& product)
{
    PickVariant chosen;
    if (!product.variant || product.variant->isEmpty())
        return chosen;
    // The words are kept even when no id is found for them, so the surface can still draw the
    // variant. The first entry with the same title and a non-empty id supplies the id; entries
    // without one are passed over.
    chosen.title = *product.variant;
    for (const CommerceBuyerPickVariant& variant : product.variants.value_or(QList<CommerceBuyerPickVariant>())) {
        if (variant.title == product.variant && variant.variantId && !variant.variantId->isEmpty()) {
            chosen.id = variant.variantId;
            break;
        }
    }
    return chosen;
}

// The order matters. Unreadable text stops first because the word comparisons after it rely on
// text that reads as it is held, and the product comes before its variant, options and store, so
// the sentence names the broadest difference. None means that every check passed.
std::optional<QString> shownPurchaseDifference(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    // Words are read as a reader reads them: characters that don't show as they are can't be told apart, on the
    // surface (whatever the terms say) or in the terms.
    if (const std::optional<QString> title = titleStop(shown))
        return title;
    if (!readsAsHeld(terms.title) || !readsAsHeld(terms.options))
        return kTermsUnreadable;
    // When the surface names no product id, the title comparison alone stands for the product.
    // When it does, both id and title must agree, and terms without an id are refused.
    const bool sameID = !shown.productID || (terms.productID && strict::textEqual(*shown.productID, *terms.productID));
    if (!sameID || !sameReadWords(shown.title, terms.title))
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
    // An exact comparison without case folding. It must come before the price check, as hundredths
    // of different currencies can't be compared.
    if (terms.currency != shown.currency)
        return QStringLiteral("The store's checkout is in ") + sentenceName(terms.currency)
               + QStringLiteral(", but your spending limit is in ") + sentenceName(shown.currency) + kSoNothingSent;
    const std::optional<qint64> unit = cents(terms.unitPrice);
    const std::optional<qint64> subtotal = cents(terms.confirmedTotal);
    const std::optional<qint64> grandTotal = cents(terms.confirmedGrandTotal);
    if (!unit || !subtotal || !grandTotal)
        return kTermsUnreadable;
    if (const std::optional<QString> price = priceDifference(shown, terms, *unit))
        return price;
    qint64 lines = 0;
    // For a unit of 1250 and a quantity of 3 the subtotal must be exactly 3750; the grand total
    // may be higher but not lower. A product that overflows 64 bits counts as totals that don't
    // add up.
    if (__builtin_mul_overflow(*unit, terms.quantity, &lines) || lines != *subtotal || *subtotal > *grandTotal)
        return kTotalsDontAddUp;
    return std::nullopt;
}

std::optional<qint64> priceAboveShown(const ShownPurchase& shown, const PurchaseTerms& terms)
{
    const std::optional<qint64> unit = cents(terms.unitPrice);
    // Leaves when the price can't be read or isn't above the one drawn; a missing shown price
    // counts as lower than whatever the store asks.
    if (!unit || (shown.unitPriceCents && *unit <= *shown.unitPriceCents))
        return std::nullopt;
    ShownPurchase atStorePrice = shown;
    atStorePrice.unitPriceCents = unit;
    // With the store's price in place the price check passes, so what still differs is something
    // else and the price must not be offered. Shown 3999 and terms of 42.50 for two, subtotal
    // 85.00 and grand total 90.00, return 4250 if the rest agrees; a subtotal of 80.00 returns
    // none.
    if (shownPurchaseDifference(atStorePrice, terms))
        return std::nullopt;
    return unit;
}

} // namespace orvane
