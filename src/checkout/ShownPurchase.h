#pragma once

#include "commerce/CommercePurchaseSheet.h"
#include "mandate/PurchaseTerms.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvane {

// What the user saw when pressing to buy: the product, its variant and options, the store, the quantity, the unit
// price and the currency the spending limit was shown in. Taken once, at the press, and kept with the run it starts;
// the store's terms are held against it before anything is signed, and terms that differ are never signed.
struct ShownPurchase {
    // The candidate the user chose, as the run was started for it; none when nothing named one.
    std::optional<QString> productID;
    // The store's id of the variant the pick names, and its words; no id when the pick names none, or names one whose
    // id isn't known (then terms naming any variant stop).
    std::optional<QString> variantID;
    QString variantTitle;
    // False where the window shows no variants at all (the purchase sheets): the terms' variant isn't held there.
    bool showsVariants = true;
    // The options shown as one text; empty when none were shown.
    QString options;
    QString title;
    // The store's domain as the window names it ("amazon.com"); empty when nothing named one.
    QString store;
    // One when the window shows no quantity.
    qint64 quantity = 1;
    // The price of one, in hundredths of `currency`; none when no price was shown.
    std::optional<qint64> unitPriceCents;
    // The ISO code the limit and the price were shown in ("USD" for a price shown in dollars).
    QString currency;

    // What terms this computer approved showed: they were held against a press then. For a run taken up again.
    static ShownPurchase approved(const PurchaseTerms& terms);
    // What a purchase sheet shows of its purchase, for the windows that show the sheet itself.
    static ShownPurchase onSheet(const CommercePurchaseSheet& sheet, const std::optional<QString>& railCurrency);

    bool operator==(const ShownPurchase&) const = default;
};

// A quantity as a sheet shows it: anything below 2 is one.
qint64 shownQuantity(qint64 quantity);
// A price's currency as the app shows it: upper case, and US dollars when none is named.
QString shownCurrency(const std::optional<QString>& currency);
// The currency a purchase sheet shows its purchase in, wherever it is shown (the card, the sheets, the check of the
// terms): the current price's, else the last price's, else the payment rail's, else dollars.
QString sheetCurrency(const CommercePurchaseSheet& sheet, const std::optional<QString>& railCurrency);
// The price a sheet shows for one: the current price, else the last one.
std::optional<double> sheetUnitPrice(const CommercePurchaseSheet& sheet);
// An amount shown as hundredths; none when it is not a payable amount.
std::optional<qint64> shownCents(std::optional<double> amount);
// The store's site: the registrable domain of the store the window names ("amazon.com" for "www.amazon.com"), in ACE
// form; empty when the name is no store of its own (a public suffix such as "com" or "myshopify.com").
QString storeSite(const QString& merchantDomain);
// Whether `host` lies on the store's site `site` (see storeSite), both in ACE form; never for an empty site.
bool onStoreSite(const QString& host, const QString& site);

// The sentence that says how the store's terms differ from what the user saw (the product, its variant and options,
// the store, the quantity, the price and the currency), naming what differs once and ending in "so nothing was
// sent."; none when they are the same purchase. The terms' own texts go in bounded and without direction controls.
std::optional<QString> shownPurchaseDifference(const ShownPurchase& shown, const PurchaseTerms& terms);
// The store's price for one when it is above the one shown, in hundredths, and the rest of the terms match what was
// shown: a stop names it, and the next press is for that price.
std::optional<qint64> priceAboveShown(const ShownPurchase& shown, const PurchaseTerms& terms);

// Said when the terms have something that can't be made into a mandate (an origin that is no https store, a title past
// the bound, a quantity out of range): the server's reply is at fault, not this computer.
inline const QString kTermsUnreadable = QStringLiteral("The store's terms couldn't be read, so nothing was sent.");
// Said when nothing the user pressed on is known to hold the terms against.
inline const QString kNothingShown = QStringLiteral("Nembry couldn't tell what you chose to buy, so nothing was sent.");
// Said when the store the user chose is named only by a suffix many sites share ("com", "myshopify.com").
inline const QString kNoStoreShown = QStringLiteral("Nembry couldn't tell which store you chose, so nothing was sent.");
// Said when the terms' subtotal is not their price times their quantity, or is above their grand total.
inline const QString kTotalsDontAddUp = QStringLiteral("The store's totals don't add up, so nothing was sent.");

} // namespace orvane
