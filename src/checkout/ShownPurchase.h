#pragma once

#include "commerce/CommercePurchaseSheet.h"
#include "mandate/PurchaseTerms.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvane {

// What the user saw when pressing to buy: the product, the store, the quantity and the currency the spending limit
// was shown in. The store's terms are held against it before anything is signed; terms that differ are never signed.
struct ShownPurchase {
    // The candidate the user chose, as the run was started for it; none when nothing named one.
    std::optional<QString> productID;
    // The store's id of the variant the pick names, and its words; none when the pick names no variant.
    std::optional<QString> variantID;
    QString variantTitle;
    QString title;
    // The store's domain ("amazon.com"); empty when nothing named one.
    QString store;
    qint64 quantity = 1;
    // The ISO code the limit and the price were shown in ("USD" for a price shown in dollars).
    QString currency;

    // What terms this computer approved showed: they were held against a press then. For a run taken up again.
    static ShownPurchase approved(const PurchaseTerms& terms);
    // What a purchase sheet shows of its purchase, for the windows that show the sheet itself.
    // Its currency: the sheet's price's, else the payment rail's, else dollars.
    static ShownPurchase onSheet(const CommercePurchaseSheet& sheet, const std::optional<QString>& railCurrency);

    bool operator==(const ShownPurchase&) const = default;
};

// A quantity as a sheet shows it: anything below 2 is one.
qint64 shownQuantity(qint64 quantity);
// A price's currency as the app shows it: upper case, and US dollars when none is named.
QString shownCurrency(const std::optional<QString>& currency);
// A store's site: its domain ("www.amazon.com" or "amazon.com") in lower case, without a leading "www.".
QString storeSite(const QString& merchantDomain);
// Whether `host` is the store's site `site` (see storeSite) or lies under it; never for an empty site.
bool onStoreSite(const QString& host, const QString& site);

// The sentence that says how the store's terms differ from what the user saw (the product first, then the store, the
// quantity and the currency), ending in "so nothing was sent."; none when they are the same purchase. The terms' own
// texts go in bounded and without direction controls.
std::optional<QString> shownPurchaseDifference(const ShownPurchase& shown, const PurchaseTerms& terms);

// Said when the terms have something that can't be made into a mandate (an origin that is no https store, a title past
// the bound, a quantity out of range): the server's reply is at fault, not this computer.
inline const QString kTermsUnreadable = QStringLiteral("The store's terms couldn't be read, so nothing was sent.");
// Said when nothing the user pressed on is known to hold the terms against.
inline const QString kNothingShown = QStringLiteral("Nembry couldn't tell what you chose to buy, so nothing was sent.");

} // namespace orvane
