/*
 * Words the ways a purchase can be made, as pure functions of the route's mechanism, the store's
 * name and, for one note, whether the address is filled in. Each function tests the mechanism from
 * the top and returns at the first match, so its last return is the fallback for an unknown or
 * absent one. The same mechanism words are repeated across the functions, so a new mechanism needs
 * a branch in each text that should not use the fallback.
 */
#include "buyer/BuyerRouteText.h"

#include "purchases/PurchaseLinkDelivery.h"

namespace orvane {

namespace {

bool is(const std::optional<QString>& mechanism, QStringView word)
{
    // The optional is tested before it is read, so an absent mechanism matches no word. The
    // comparison is case-sensitive and covers the whole string.
    return mechanism && *mechanism == word;
}

} // namespace

QString storeOrDefault(const QString& store)
{
    return store.isEmpty() ? QStringLiteral("the store") : store;
}

QString routeButtonLabel(const std::optional<QString>& mechanism, const QString& store)
{
    if (is(mechanism, u"protocol_checkout"))
        return QStringLiteral("Buy here");
    if (is(mechanism, u"local_executor"))
        return QStringLiteral("Buy with Link");
    if (is(mechanism, u"cloud_executor"))
        return QStringLiteral("Prepare checkout");
    if (is(mechanism, u"checkout_link"))
        return QStringLiteral("Open ready cart ↗");
    // Reached only when no mechanism matched. The raw store is tested because the wording itself
    // changes: "Acme" gives "Open at Acme ↗", an empty name gives the generic label below.
    if (!store.isEmpty())
        return QStringLiteral("Open at ") + store + QStringLiteral(" ↗");
    return QStringLiteral("Open the store ↗");
}

// Takes the same branches as routeButtonLabel, but the texts carry no arrow and two routes are
// described at more length. Keep the two in step when a mechanism is added.
QString routeAlternativeLabel(const std::optional<QString>& mechanism, const QString& store)
{
    if (is(mechanism, u"protocol_checkout"))
        return QStringLiteral("Buy here");
    if (is(mechanism, u"local_executor"))
        return QStringLiteral("Buy with Link");
    if (is(mechanism, u"cloud_executor"))
        return QStringLiteral("Prepare in a cloud browser");
    if (is(mechanism, u"checkout_link"))
        return QStringLiteral("Open a ready cart");
    if (!store.isEmpty())
        return QStringLiteral("Open the product page at ") + store;
    return QStringLiteral("Open the product page");
}

QString routeExplanation(const std::optional<QString>& mechanism, const QString& store)
{
    if (is(mechanism, u"protocol_checkout"))
        return QStringLiteral("Placed through ") + storeOrDefault(store)
               + QStringLiteral("’s own checkout system after you confirm.");
    if (is(mechanism, u"local_executor"))
        // The agent checks out whether or not a Chrome runs here to check out in.
        return QStringLiteral(
            "The shopping agent checks out from this computer. Nembry places the order once you approve in Link.");
    if (is(mechanism, u"cloud_executor"))
        return QStringLiteral("Prepared in a secure cloud browser. It stops at payment for you.");
    if (is(mechanism, u"checkout_link"))
        return QStringLiteral("Opens ") + storeOrDefault(store)
               + QStringLiteral("’s checkout with this item in the cart. You pay there.");
    // The fallback names no store, so it reads the same with or without one.
    return QStringLiteral("Opens the product page.");
}

QString routePayNote(const std::optional<QString>& mechanism, const QString& store, bool addressFilled)
{
    // Resolved once, as each sentence below names the store.
    const QString s = storeOrDefault(store);
    if (is(mechanism, u"checkout_link")) {
        // The address matters only for a ready cart; the fallback below ignores `addressFilled`.
        if (addressFilled)
            return QStringLiteral("Your saved address is filled in. You pay on ") + s + QStringLiteral("’s page.");
        return QStringLiteral("The item is in the cart. You add your address and pay on ") + s
               + QStringLiteral("’s page.");
    }
    return QStringLiteral("Pick the exact item and pay on ") + s + QStringLiteral("’s page.");
}

QString routeOpenNote(const QString& mechanism, const QString& store)
{
    // The mechanism is a plain string here, so a caller without one can pass an empty string and
    // gets the product page sentence.
    const QString s = storeOrDefault(store);
    if (mechanism == u"checkout_link")
        return QStringLiteral("Opens ") + s
               + QStringLiteral("’s checkout with this item, here or on your iPhone. You pay there.");
    return QStringLiteral("Opens the product page at ") + s + QStringLiteral(". You pay there.");
}

QString textItLabel(const QString& handle)
{
    const QString masked = PurchaseLinkDelivery::maskedHandle(handle);
    // Tested on the masked form, not on the handle, so a handle that masks to nothing never leaves
    // empty brackets.
    if (masked.isEmpty())
        return QStringLiteral("Text it to me");
    return QStringLiteral("Text it to me (") + masked + u')';
}

} // namespace orvane
