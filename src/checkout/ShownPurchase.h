#pragma once

#include "commerce/CommerceBuyerPick.h"
#include "commerce/CommercePrepareResponse.h"
#include "mandate/PurchaseTerms.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvane {

// What a surface that buys (the buyer window's buy sheet, the purchase sheet, the reorder window) shows of the purchase
// its press would sign: every line a mandate binds, as the surface draws it. Each surface builds it with one function
// from what it shows, draws those lines from it alone, and its press freezes the value it drew; the store's terms are
// held against that before anything is signed, and terms that differ are never signed.
struct ShownPurchase {
    // The candidate the user chose; none when the surface names none (the title stands for it then).
    std::optional<QString> productID;
    // Drawn whole: a title too long for that, or holding characters that don't read as held, stops.
    QString title;
    // The store's id of the variant drawn, and its words; no id when the surface draws none or draws one whose id
    // isn't known: terms naming any variant then stop.
    std::optional<QString> variantID;
    QString variantTitle;
    // The options drawn as one text; empty when none are.
    QString options;
    // The store as given ("www.amazon.com"), drawn as its registrable domain; empty when none was named. A name that is
    // no store of its own ("com", "myshopify.com") stops.
    QString store;
    // The merchant's name drawn beside the store's domain; empty when none is known.
    QString merchantName;
    qint64 quantity = 1;
    // The price of one, in hundredths of `currency`; none when none is drawn (terms then stop, naming their price).
    std::optional<qint64> unitPriceCents;
    // The ISO code every amount of the surface is drawn in ("USD").
    QString currency;

    // What terms this computer approved showed: they were held against a press then. For a run taken up again.
    static ShownPurchase approved(const PurchaseTerms& terms);
    // What a purchase sheet shows of its prepared purchase (the purchase sheet, the reorder window): the product and
    // the variant of the pick the sheet selected, the sheet's store, quantity and price, in the sheet's currency.
    static ShownPurchase onSheet(const CommercePrepareResponse& prepared);

    bool operator==(const ShownPurchase&) const = default;
};

// The most characters (as people see them) a title is drawn with whole; a longer one stops.
inline constexpr qsizetype kMaxShownTitle = 200;

// --- The lines a surface draws, each from the value alone ---
// The whole title, trimmed (cut only past kMaxShownTitle, where the press stops).
QString shownTitleLine(const ShownPurchase& shown);
// "1 × Voltra Nano 65W USB-C GaN Charger": the quantity and the whole title (cut only past kMaxShownTitle).
QString shownItem(const ShownPurchase& shown);
// The variant's words, and the options after them; empty when neither is drawn.
QString shownVariant(const ShownPurchase& shown);
// The store: its registrable domain as the app shows hosts (ACE form for a look-alike), beside the merchant's name
// ("Amazon · amazon.com"); the name alone or the domain alone when only one is known.
QString shownStoreLine(const ShownPurchase& shown);
// The price of one as an amount of `currency`; none when none is drawn.
std::optional<double> shownUnitPrice(const ShownPurchase& shown);

// A price's currency as the app shows it: upper case, and US dollars when none is named.
QString shownCurrency(const std::optional<QString>& currency);
// The currency of every amount a purchase sheet shows (the sheet, the card, the reorder window, the check of the
// terms): the current price's, else the last price's, else the payment rail's, else dollars.
QString sheetCurrency(const CommercePurchaseSheet& sheet, const std::optional<QString>& railCurrency);
// The currency of one of a sheet's prices: its own when it names one, else the sheet's.
QString sheetPriceCurrency(const std::optional<QString>& named, const CommercePurchaseSheet& sheet,
                           const std::optional<QString>& railCurrency);
// The price a sheet shows for one: the current price, else the last one.
std::optional<double> sheetUnitPrice(const CommercePurchaseSheet& sheet);
// An amount shown as hundredths; none when it is not a payable amount.
std::optional<qint64> shownCents(std::optional<double> amount);
// The variant a pick's product names, with the store's id for those words when one of its variants has it.
struct PickVariant {
    std::optional<QString> id;
    QString title;
};
PickVariant pickVariant(const CommerceBuyerPickProduct& product);
// The store's site: the registrable domain of the store the window names ("amazon.com" for "www.amazon.com"), in ACE
// form; empty when the name is no store of its own (a public suffix such as "com" or "myshopify.com").
QString storeSite(const QString& merchantDomain);
// Whether `host` lies on the store's site `site` (see storeSite), both in ACE form; never for an empty site.
bool onStoreSite(const QString& host, const QString& site);
// The host of a merchant origin as the app shows hosts (see shownHost), or the origin as written when it has none.
QString shownOriginHost(const QString& merchantOrigin);

// The sentence that says how the store's terms differ from what the user saw (the product, its variant and options,
// the store, the quantity, the price and the currency), naming what differs once and ending in "so nothing was
// sent."; none when they are the same purchase. The terms' own texts go in bounded and without direction controls.
std::optional<QString> shownPurchaseDifference(const ShownPurchase& shown, const PurchaseTerms& terms);
// The store's price for one, in hundredths, when it is above the one drawn (or none was drawn) and the rest of the
// terms are what was drawn: the stop names it, and the surface may draw it for the next press.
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
// Said when the item's name the user saw was too long to show whole, or held characters that don't show as they are.
inline const QString kTitleTooLong = QStringLiteral("This item's name is too long to show whole, so nothing was sent.");
inline const QString kTitleUnreadable = QStringLiteral(
    "This item's name holds characters that don't show as they are, so nothing was sent.");

} // namespace orvane
