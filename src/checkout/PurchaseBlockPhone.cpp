/*
 * Texts a purchase link to the user's phone and turns the outcome into the run message.
 * sendToPhone marks the sending, textPurchaseLink checks the account and steps the run, and the
 * reply goes on to the link service with the callback that ends the sending. That callback may run
 * before textPurchaseLink returns or much later, so it holds its own run ID and account guard.
 */
#include "checkout/PurchaseBlockModel.h"

#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "purchases/PurchaseReasonCopy.h"

#include <QLocale>
#include <QPointer>

namespace orvane {

namespace {

const QString kSending = QStringLiteral("Sending…");
const QString kSent = QStringLiteral("Sent to your phone. The link works once, for 24 hours.");
const QString kPhoneNotReachable = QStringLiteral(
    "Your phone isn't reachable through KDE Connect. Check that it's paired and on the same network, then try again.");
const QString kTextingFailed = QStringLiteral(
    "KDE Connect couldn't send the link. Check that your phone can send texts, then try again.");
const QString kNoLinkToSend = QStringLiteral("Couldn't make a link to send. Try again in a moment.");

} // namespace

// Texting the store's link to the user's phone.

QString PurchaseBlockModel::phoneItemLine() const
{
    if (!m_prepared)
        return QString();
    const CommercePurchaseSheet& sheet = m_prepared->purchaseSheet;
    // A sheet with only a last price of 19.5 gives 19.5; with neither price the amount stays empty
    // and the line is still built.
    const std::optional<double> amount = sheet.currentPrice ? sheet.currentPrice : sheet.lastPrice;
    const QString currency = m_prepared->paymentRailSummary ? m_prepared->paymentRailSummary->currency
                                                            : QStringLiteral("USD");
    return PurchaseLinkDelivery::itemLine(sheet.productName, amount, currency, sheet.merchantName, QLocale());
}

QString PurchaseBlockModel::sendToPhoneTitle() const
{
    const QString handle = m_dependencies.purchaseLinks->handle(m_dependencies.signedInUserID());
    return QStringLiteral("Send to my phone (") + PurchaseLinkDelivery::maskedHandle(handle) + u')';
}

void PurchaseBlockModel::sendToPhone()
{
    if (!m_currentRunID || m_isSendingToPhone)
        return;
    // Copied because the current run may change before the answer comes; the callback compares
    // against this one.
    const QString runID = *m_currentRunID;
    // Must come before textPurchaseLink, which can call back at once; set afterwards, the flag
    // would stay on and block each later send.
    setIsSendingToPhone(true);
    setRunMessage(kSending);

    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    // The outcome always ends the sending, but is told only while the run it was for is still current; after an
    // account change nothing is told.
    textPurchaseLink(runID, [self, runID, guard](const PurchaseLinkDelivery::TextResult& result) {
        if (!self || self->endedByAccountChange(guard))
            return;
        self->setIsSendingToPhone(false);
        if (self->isCurrentRun(runID))
            self->setRunMessage(textOutcomeMessage(result));
    });
}

void PurchaseBlockModel::textPurchaseLink(const QString& runID,
                                          std::function<void(const PurchaseLinkDelivery::TextResult&)> done)
{
    // Taken before the request, so the text describes the item prepared at the click, even if the
    // model has moved on when the reply arrives.
    const QString title = phoneItemLine();
    const std::optional<QString> userID = m_dependencies.signedInUserID();
    PurchaseLinkDelivery::Service& links = *m_dependencies.purchaseLinks;
    const QString handle = links.handle(userID);
    // The user ID is tested first, so isEnabled is asked only for a signed-in user. This path
    // calls done synchronously.
    if (!userID || !links.isEnabled(userID) || handle.isEmpty()) {
        done(PurchaseLinkDelivery::TextResult::notSent());
        return;
    }
    QPointer<PurchaseBlockModel> self(this);
    m_dependencies.client->stepCommerceRun(
        runID, PurchaseLinkDelivery::requestFields(true, {}),
        [self, title, userID, handle, done](std::optional<CommerceRunStepResponse> step) {
            if (!self)
                return;
            // An empty step is passed on too. The signedInUserID function goes along uncalled, so
            // the user at that later moment can be told from the captured userID.
            self->m_dependencies.purchaseLinks->textLink(step, title, userID, handle,
                                                         self->m_dependencies.signedInUserID, done);
        });
}

QString PurchaseBlockModel::textOutcomeMessage(const PurchaseLinkDelivery::TextResult& result)
{
    using Kind = PurchaseLinkDelivery::TextResult::Kind;
    switch (result.kind) {
    case Kind::sent:
        return kSent;
    case Kind::automationDenied:
        return kPhoneNotReachable;
    case Kind::sendFailed:
        return kTextingFailed;
    case Kind::notSent:
        // Only this kind looks at the reasons; without reasons it falls back to the general
        // message.
        break;
    }
    return result.reasons.isEmpty() ? kNoLinkToSend : PurchaseReasonCopy::copy(result.reasons);
}

} // namespace orvane
