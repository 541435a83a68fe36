/*
 * Gathers what is known of a purchase already made or under way for a card, and words the status
 * line, button titles and confirmation question from it. The facts come from the ledger's record
 * or else the order marked on the card; a settled confirm reply can also be turned into one
 * directly. The link flags are tested before `inFlight`, and a plain order is what remains.
 * `confirmBuyAgain` puts the question in a modal alert and returns the user's answer.
 */
#include "checkout/EarlierOrder.h"

#include "buyer/BuyerPriceText.h"
#include "foundation/time/AppTimeZone.h"
#include "platform/gui/AlertPresenter.h"
#include "session/JwtClaims.h"

#include <QDateTime>

#include <algorithm>

namespace orvane {

namespace {

// The zone decides the day: 23:30 UTC on May 1 reads "May 2" in a zone two hours ahead. The year
// is not shown.
QString dayText(qint64 ms, const QLocale& locale, const QTimeZone& zone)
{
    return DateFormatter(QStringLiteral("MMM d"), locale, zone).string(QDateTime::fromMSecsSinceEpoch(ms, zone));
}

} // namespace

std::optional<EarlierOrder> EarlierOrder::from(const std::optional<ExecutorOrderRecord>& record,
                                               const std::optional<CardOrder>& marked)
{
    // A ledger record wins outright; nothing from the marked order is merged into it.
    if (record) {
        EarlierOrder order;
        order.title = record->terms.title.trimmed();
        order.inFlight = record->state == ExecutorOrderRecord::State::running;
        // The charge once placed; the approved limit is said as a limit, never as a price.
        order.total = record->total;
        order.currency = record->currency;
        order.limit = record->terms.confirmedGrandTotal;
        order.limitCurrency = record->terms.currency;
        // Falls back to the approval time while no placing time is recorded: approved May 3 and
        // placed May 4 reads May 4, but May 3 until then.
        order.orderedAtMs = record->placedAtMs.value_or(record->approvedAtMs);
        order.orderID = record->orderID;
        order.runID = record->runID;
        order.candidateID = record->terms.productID;
        // The link flags count only while the record is running, so one left set on a finished
        // record can't hide that the order was placed.
        order.awaitingLink = order.inFlight && record->awaitingLink;
        order.linkReleased = order.inFlight && record->linkReleased;
        order.linkGone = order.inFlight && record->linkGone;
        return order;
    }
    if (marked) {
        // A marked order brings no title, limit or link state, so it is worded as an order already
        // placed.
        EarlierOrder order;
        order.total = marked->total;
        order.currency = marked->currency;
        order.orderedAtMs = marked->orderedAtMs;
        order.orderID = marked->orderId;
        order.runID = marked->runId;
        return order;
    }
    return std::nullopt;
}

std::optional<EarlierOrder> EarlierOrder::fromConfirm(const CommerceRunConfirmResponse& reply, qint64 atMs)
{
    if (!reply.settled)
        return std::nullopt;
    EarlierOrder order;
    order.orderedAtMs = atMs;
    order.runID = reply.runId;
    // `order` is preferred over `orderConfirmation`. A settled reply with neither still yields an
    // order with its time and run.
    const std::optional<CommerceOrderConfirmation>& confirmation = reply.order ? reply.order : reply.orderConfirmation;
    if (confirmation) {
        order.orderID = confirmation->orderId;
        // Two fixed decimals with a point whatever the locale: 12.5 becomes "12.50".
        if (confirmation->total)
            order.total = QString::number(*confirmation->total, 'f', 2);
        order.currency = confirmation->currency.value_or(QString());
    }
    return order;
}

std::optional<EarlierOrder> EarlierOrder::forCard(const QString& suggestionID, const QString& userID,
                                                  const QList<AskCard>& asks, const ExecutorOrderLedger& ledger)
{
    if (userID.isEmpty() || suggestionID.isEmpty())
        return std::nullopt;
    std::optional<CardOrder> marked;
    // Takes the first card with this suggestion. If there is none, `marked` stays empty and the
    // ledger can still supply an order.
    if (const auto ask = std::ranges::find(asks, suggestionID, &AskCard::suggestionId); ask != asks.end())
        marked = ask->order;
    return forCard(suggestionID, userID, marked, ledger);
}

std::optional<EarlierOrder> EarlierOrder::forCard(const QString& suggestionID, const QString& userID,
                                                  const std::optional<CardOrder>& marked,
                                                  const ExecutorOrderLedger& ledger)
{
    // Tested here as well because this overload can be called directly with a marked order.
    if (userID.isEmpty() || suggestionID.isEmpty())
        return std::nullopt;
    return from(ledger.latestOrderFor(userID, suggestionID), marked);
}

std::optional<EarlierOrder> EarlierOrder::ofSignedInAccount(const QString& suggestionID, const QList<AskCard>& asks)
{
    const std::optional<QString> user = currentSessionAccount();
    if (!user)
        return std::nullopt;
    return forCard(suggestionID, *user, asks, ExecutorOrderLedger::shared());
}

QString EarlierOrder::line(const QLocale& locale, const QTimeZone& zone) const
{
    // In an order built from a record, each link flag comes with `inFlight`, so the flags must be
    // tested first. Otherwise a purchase that Link refused would read as one being placed.
    if (awaitingLink)
        return QStringLiteral("Waiting for Link \u00B7 ") + decimalPriceText(limit, limitCurrency);
    if (linkReleased)
        return QStringLiteral("Not approved in Link \u00B7 nothing ordered");
    // Nobody can say yet whether Link approved it, so neither approved nor released.
    if (linkGone)
        return QStringLiteral("Nembry is still checking on this purchase");
    // Link approved, but the store has no order yet: the agent may still fail.
    if (inFlight)
        return QStringLiteral("Approved \u00B7 Nembry is placing your order");
    const QString ordered = QStringLiteral("Ordered ") + dayText(orderedAtMs, locale, zone);
    // Without a known charge the line ends at the date, and the approved limit is not put in its
    // place.
    return total.isEmpty() ? ordered : ordered + QStringLiteral(" \u00B7 ") + decimalPriceText(total, currency);
}

QString EarlierOrder::buyTitle() const
{
    // On the card the button leads back to the pending approval. The alert uses `againTitle()`
    // instead, since its first button agrees to a further purchase.
    return awaitingLink ? kApproveInLinkTitle : againTitle();
}

QString EarlierOrder::againTitle() const
{
    // Nothing was ordered, so neither "another" nor "again" would be true; this has to come before
    // the `inFlight` test.
    if (linkReleased)
        return QStringLiteral("Buy");
    return inFlight ? kBuyAnother : kBuyAgain;
}

QString EarlierOrder::buyAgainQuestion(const QLocale& locale, const QTimeZone& zone) const
{
    const QString what = title.isEmpty() ? QStringLiteral("this") : title;
    if (awaitingLink)
        return QStringLiteral("Your purchase of ") + what + QStringLiteral(" from ")
               + dayText(orderedAtMs, locale, zone) + QStringLiteral(" waits for your approval in Link, up to ")
               + decimalPriceText(limit, limitCurrency) + QStringLiteral(". Nothing is ordered yet.");
    if (linkReleased)
        return QStringLiteral("Link didn't approve your purchase of ") + what + QStringLiteral(" from ")
               + dayText(orderedAtMs, locale, zone) + QStringLiteral(", so nothing was ordered.");
    if (linkGone)
        return QStringLiteral("Nembry is still checking on your purchase of ") + what + QStringLiteral(" from ")
               + dayText(orderedAtMs, locale, zone) + QStringLiteral(". Whether it was ordered isn't known yet.");
    // Example: title "Lamp", placed May 3, no total, order ID 17 gives "You already ordered Lamp
    // on May 3 (order #17)."
    QString text = (inFlight ? QStringLiteral("Nembry is still placing your order for ")
                             : QStringLiteral("You already ordered "))
                   + what + QStringLiteral(" on ") + dayText(orderedAtMs, locale, zone);
    // While the order is being placed the most that was approved is named as a limit; once placed, what the store
    // charged, when it said.
    if (inFlight && !limit.isEmpty())
        text += QStringLiteral(", approved up to ") + decimalPriceText(limit, limitCurrency);
    else if (!inFlight && !total.isEmpty())
        text += QStringLiteral(" for ") + decimalPriceText(total, currency);
    if (orderID && !orderID->isEmpty())
        text += QStringLiteral(" (order #") + *orderID + u')';
    return text + u'.';
}

bool confirmBuyAgain(const EarlierOrder& earlier, QWidget* window)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    // Follows the same cases as `againTitle()`, so the question and the button below it agree;
    // change them together.
    alert.messageText = earlier.linkReleased ? QStringLiteral("Buy it now?")
                        : earlier.inFlight   ? QStringLiteral("Buy another?")
                                             : QStringLiteral("Buy it again?");
    alert.informativeText = earlier.buyAgainQuestion(QLocale(), effectiveTimeZone());
    // The order matters: `cancelButton` and the result test below refer to these buttons by index.
    alert.buttons = {earlier.againTitle(), QStringLiteral("Cancel")};
    alert.cancelButton = 1;
    alert.parentWindow = window;
    // Only the first button means yes; any other result counts as declining.
    return AlertPresenter::current()->runModal(alert) == 0;
}

} // namespace orvane
