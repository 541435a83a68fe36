// The terms a run asks the user to sign: what the run buys, where, how many and for how much.
#include "routes/CommerceRuns.h"

#include "foundation/text/RegistrableDomain.h"
#include "mandate/PurchaseMandate.h"
#include "mandate/PurchaseTerms.h"

#include <QJsonArray>
#include <QUrl>

namespace orvane::engine {

namespace {

// Builds the terms of a purchase from a run record and decides whether such terms may be signed.
// Amounts start as the candidate's floating-point price and become two-decimal text in the terms;
// the check turns that text back into whole cents, so its arithmetic is exact. The variant lookup
// works on the picks instead and returns the store's id for a variant named by title, which the
// terms carry when the run has one under "variant_id".
QString moneyText(double amount)
{
    return QString::number(amount, 'f', 2);
}

} // namespace

// Goes from the candidate's id to its pick, then from the variant title on the pick's product to
// the entry in that product's "variants" list. The first match wins, and a pick without one
// doesn't end the search.
QString commerce_runs::variantOf(const QJsonObject& purchasable, const QJsonObject& candidate)
{
    const QString id = candidate.value(QStringLiteral("id")).toString();
    for (const QJsonValue& p : purchasable.value(QStringLiteral("picks")).toArray()) {
        const QJsonObject pick = p.toObject();
        if (pick.value(QStringLiteral("candidate_id")).toString() != id)
            continue;
        const QJsonObject product = pick.value(QStringLiteral("product")).toObject();
        const QJsonValue named = product.value(QStringLiteral("variant"));
        for (const QJsonValue& v : product.value(QStringLiteral("variants")).toArray()) {
            // The string test matters because a missing "variant" and a missing "title" are both
            // undefined and would compare equal, choosing a variant nobody named.
            if (named.isString() && v.toObject().value(QStringLiteral("title")) == named)
                return v.toObject().value(QStringLiteral("variant_id")).toString();
        }
    }
    return {};
}

QJsonObject commerce_runs::signingTerms(const QJsonObject& run)
{
    const QJsonObject candidate = run.value(QStringLiteral("candidate")).toObject();
    // A run with no whole-number quantity counts as one item.
    const qint64 quantity = run.value(QStringLiteral("quantity")).toInteger(1);
    const double unit = candidate.value(QStringLiteral("price")).toDouble();
    // With a price of 19.99 and quantity 3, the total is "59.97", the grand total 59.97 * 1.08 =
    // 64.7676 becomes "64.77", and the unit price is "19.99". `noteApproval` later replaces this
    // grand total with the approved one.
    QJsonObject terms{
        {QStringLiteral("run_id"), run.value(QStringLiteral("id"))},
        {QStringLiteral("merchant_origin"),
         QStringLiteral("https://www.") + run.value(QStringLiteral("merchant_domain")).toString()},
        {QStringLiteral("product_id"), candidate.value(QStringLiteral("id"))},
        {QStringLiteral("title"), candidate.value(QStringLiteral("label"))},
        {QStringLiteral("options"), QString()},
        {QStringLiteral("quantity"), quantity},
        {QStringLiteral("confirmed_total"), moneyText(unit * double(quantity))},
        {QStringLiteral("confirmed_grand_total"), moneyText(unit * double(quantity) * 1.08)},
        {QStringLiteral("unit_price"), moneyText(unit)},
        {QStringLiteral("currency"), QStringLiteral("USD")},
    };
    // The variant the user chose on the pick, when it names one.
    if (const QString variant = run.value(QStringLiteral("variant_id")).toString(); !variant.isEmpty())
        terms.insert(QStringLiteral("variant_id"), variant);
    return terms;
}

bool commerce_runs::termsSignable(const QJsonObject& terms)
{
    const auto read = PurchaseTerms::decode(terms);
    // The decoded product id is optional, so its presence is tested separately from decoding.
    if (!read || !read->productID || !PurchaseMandate::purchaseFieldsValid(*read))
        return false;
    // A store's own site, never a suffix that many sites share ("com", "myshopify.com").
    if (!registrableDomain(QUrl(read->merchantOrigin).host(QUrl::FullyEncoded)))
        return false;
    const std::optional<qint64> unit = commerce_runs::moneyCents(read->unitPrice);
    const std::optional<qint64> subtotal = commerce_runs::moneyCents(read->confirmedTotal);
    const std::optional<qint64> grandTotal = commerce_runs::moneyCents(read->confirmedGrandTotal);
    // For "19.99", 3, "59.97" and "64.77" this tests 1999 * 3 == 5997 and 5997 <= 6477. Text that
    // is no amount gives an empty optional and fails. A price of 0.333 times 3 fails too: it is
    // written as "0.33" and "1.00", and 99 is not 100.
    return unit && subtotal && grandTotal && *unit * read->quantity == *subtotal && *subtotal <= *grandTotal;
}

} // namespace orvane::engine
