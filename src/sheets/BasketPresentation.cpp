/*
 * Sorts cards into baskets and words everything a basket says about its lines and carts. For one
 * line, the reply is first reduced to a status, which then selects the sentence to show; the
 * summary counts those statuses over all lines. Results depend on the arguments alone, and an
 * empty string tells the caller that there is nothing to show. The sentences are fixed English
 * literals that do not pass through tr.
 */
#include "sheets/BasketPresentation.h"

#include "foundation/text/FixedDecimals.h"
#include "foundation/text/UnicodeText.h"
#include "purchases/PurchaseReasonCopy.h"

namespace orvane::BasketPresentation {

namespace {

const QString kSeparator = QStringLiteral(" · ");

// A card without a group id never joins another basket: such keys live apart from the server's group ids, so a
// server group that happens to read like a position cannot take an ungrouped card in.
template <class Card>
QList<QList<Card>> baskets(const QList<Card>& cards)
{
    QList<QList<Card>> out;
    // Maps a group id to its basket's index in `out`. Baskets are only added at the end, so an
    // index stays right. Cards with groups a, none, a, b give three baskets: both a cards, the
    // ungrouped card, then b.
    QHash<QString, qsizetype> basketOfGroup;
    for (const Card& card : cards) {
        if (card.groupId.isEmpty()) {
            out.append(QList<Card>{card});
            continue;
        }
        const auto found = basketOfGroup.constFind(card.groupId);
        if (found != basketOfGroup.constEnd()) {
            out[*found].append(card);
        } else {
            // Inserted before the append, while out.size() is still the index the new basket will
            // get.
            basketOfGroup.insert(card.groupId, out.size());
            out.append(QList<Card>{card});
        }
    }
    return out;
}

// The domain stands in for a missing name; with neither, the result is empty.
QString merchantOf(const QString& name, const QString& domain)
{
    return name.isEmpty() ? domain : name;
}

} // namespace

QList<QList<RackCard>> rackBaskets(const QList<RackCard>& cards)
{
    return baskets(cards);
}

QList<QList<AskCard>> askBaskets(const QList<AskCard>& cards)
{
    return baskets(cards);
}

QString askBasketTitle(const QList<AskCard>& basket)
{
    const QString count = QString::number(basket.size());
    // The first card speaks for the whole basket. The emptiness test has to come first, as first()
    // must not be called on an empty list.
    if (!basket.isEmpty() && !basket.first().fromMe && !basket.first().personName.isEmpty())
        return count + QStringLiteral(" things from ") + basket.first().personName;
    return count + QStringLiteral(" things from your message");
}

QString joinedNames(const QStringList& names)
{
    QStringList kept;
    for (const QString& name : names) {
        const QString t = trimmed(name);
        if (!t.isEmpty())
            kept.append(t);
    }
    // value(0) gives an empty string when no name is left, where first() would be invalid.
    if (kept.size() < 2)
        return kept.value(0);
    // " Ann ", "", "Bo", "Cy" leaves three names; "Cy" is taken off, the rest are joined with
    // commas, and the result is "Ann, Bo and Cy".
    const QString last = kept.takeLast();
    return kept.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

LineStatus status(bool isLoaded, bool isFailed, const std::optional<CommercePrepareResponse>& prepared)
{
    // Failure is tested first, so a failed line is unavailable even when it still holds a reply.
    if (isFailed)
        return LineStatus::unavailable;
    if (!isLoaded || !prepared)
        return LineStatus::loading;
    const CommercePurchaseSheet& sheet = prepared->purchaseSheet;
    // All three conditions must hold: a reply marked ready still falls through when it asks for
    // confirmation or comes from a fallback search.
    if (prepared->status == CommercePrepareResponse::kStatusReady && sheet.needsConfirmation != true
        && sheet.mode != CommercePurchaseSheet::kModeFallbackSearch)
        return LineStatus::ready;
    // What is not ready is a choice only if there is something to choose from. A fallback search
    // with two candidates needs a choice; with none it is unavailable.
    return sheet.productCandidates && !sheet.productCandidates->isEmpty() ? LineStatus::needsChoice
                                                                          : LineStatus::unavailable;
}

QString statusText(LineStatus status, const std::optional<CommercePrepareResponse>& prepared)
{
    if (!prepared)
        return {};
    switch (status) {
    case LineStatus::loading:
    case LineStatus::ready:
        // Only the first fit reason is shown; without one the sheet's own reason is used, which
        // may be empty.
        if (prepared->buyerFitSummary && !prepared->buyerFitSummary->reasons.isEmpty())
            return prepared->buyerFitSummary->reasons.first();
        return prepared->purchaseSheet.reason;
    case LineStatus::needsChoice:
        // The stock sentence replaces a missing question only; a question that is present but
        // empty stays empty.
        return prepared->purchaseSheet.clarificationQuestion.value_or(QStringLiteral("Pick the product."));
    case LineStatus::unavailable:
        return QStringLiteral("Nothing you bought before fits. Open it to search.");
    }
    return {};
}

// Only a missing currency becomes USD; an empty one is passed on. Upper-casing first gives "usd"
// and "USD" the same prefix.
QString price(double amount, const std::optional<QString>& currency)
{
    return currencyPrefix(uppercased(currency.value_or(QStringLiteral("USD")))) + fixedDecimals(amount, 2);
}

QString lineDetail(const CommercePurchaseSheet& sheet)
{
    QStringList parts;
    if (sheet.quantity >= 2)
        parts.append(QStringLiteral("×") + QString::number(sheet.quantity));
    // The current price wins over the last one, and each goes with its own currency. Quantity 1,
    // no current price, a last price of 4.5 in "gbp" and merchant "Shop" give "GBP 4.50 · Shop".
    if (sheet.currentPrice)
        parts.append(price(*sheet.currentPrice, sheet.currentPriceCurrency));
    else if (sheet.lastPrice)
        parts.append(price(*sheet.lastPrice, sheet.lastPriceCurrency));
    const QString merchant = merchantOf(sheet.merchantName, sheet.merchantDomain);
    if (!merchant.isEmpty())
        parts.append(merchant);
    return parts.join(kSeparator);
}

QString summary(const QList<LineStatus>& statuses)
{
    if (statuses.isEmpty())
        return {};
    // A single loading line holds back the counts of all the others.
    if (statuses.contains(LineStatus::loading))
        return QStringLiteral("Finding each item…");
    // No line is loading here, so the three counts add up to the number of lines. Zero counts are
    // left out: two ready lines and one choice give "2 ready · 1 needs a choice".
    const auto ready = statuses.count(LineStatus::ready);
    const auto choice = statuses.count(LineStatus::needsChoice);
    const auto missing = statuses.count(LineStatus::unavailable);
    QStringList parts;
    if (ready > 0)
        parts.append(QString::number(ready) + QStringLiteral(" ready"));
    if (choice > 0)
        parts.append(QString::number(choice) + (choice == 1 ? QStringLiteral(" needs") : QStringLiteral(" need"))
                     + QStringLiteral(" a choice"));
    if (missing > 0)
        parts.append(QString::number(missing) + QStringLiteral(" not found"));
    return parts.join(kSeparator);
}

QString linkTitle(const CommerceBasketLink& link, const QHash<QString, QString>& productNames)
{
    const QString merchant = merchantOf(link.merchantName, link.merchantDomain);
    // A cart with one run is named after its product when the name is known, as in "Oat milk at
    // Shop". Three runs give "3 things at Shop".
    if (link.runIds.size() == 1 && !productNames.isEmpty()) {
        const QString name = productNames.value(link.runIds.first());
        if (!name.isEmpty())
            return merchant.isEmpty() ? name : name + QStringLiteral(" at ") + merchant;
    }
    return QString::number(link.runIds.size()) + QStringLiteral(" things at ") + merchant;
}

QString cartMessage(const QList<CommerceBasketLink>& links, int opened)
{
    QString message;
    if (opened == 1)
        message = QStringLiteral("Opened 1 cart.");
    else if (opened == 0)
        message = QStringLiteral("Couldn't open a cart.");
    else
        message = QStringLiteral("Opened ") + QString::number(opened) + QStringLiteral(" carts.");

    // Counts run ids, not carts, and only in links without an open URL. With one cart opened and
    // one such link of two runs, the message has "Opened 1 cart. 2 items need a look: " and then
    // the reasons.
    qsizetype items = 0;
    QStringList blockers;
    bool needLook = false;
    for (const CommerceBasketLink& link : links) {
        if (link.openUrl)
            continue;
        needLook = true;
        items += link.runIds.size();
        // Blockers of all these links are gathered first, so the message carries one combined
        // reason text.
        blockers.append(link.blockers);
    }
    if (needLook) {
        message += items == 1 ? QStringLiteral(" 1 item needs")
                              : u' ' + QString::number(items) + QStringLiteral(" items need");
        message += QStringLiteral(" a look: ") + PurchaseReasonCopy::copy(blockers);
    }
    // The reminder is added only when at least one cart was opened.
    if (opened >= 1)
        message += QStringLiteral(" Review each cart and place the order yourself.");
    return message;
}

} // namespace orvane::BasketPresentation
