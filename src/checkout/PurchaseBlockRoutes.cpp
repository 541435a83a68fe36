// The purchase block's computed routes and button copy. Each reads the model (and the manager's child and
// session state) afresh: the views ask whenever they redraw, and the Link flow re-checks before it acts.

#include "agent/FeatureMigrationManager.h"
#include "buyer/ExecutorQueued.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePurchaseSheet.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "platform/ChildProcess.h"
#include "purchases/PurchaseLinkDelivery.h"

namespace orvane {

// Works out what the purchase block offers, without changing the model: whether Link may be asked
// to pay, which other purchase holds it up, the checkout's mechanism and outcome, the main
// button's words, and whether Link set-up or a text to the phone is on offer. The answers come
// from the prepared checkout, the last run step, the last confirm reply and the flags around them.
// Pending signing terms steer the Link answers: with them the payment rail isn't consulted and the
// button names Link. The Link test also fails while otherLinkSpendWaiting has a sentence to show.
const QSet<QString>& PurchaseBlockModel::linkSpendProviders()
{
    static const QSet<QString> providers{QStringLiteral("ucp_checkout")};
    return providers;
}

bool PurchaseBlockModel::canRequestLinkSpend() const
{
    // The prepared checkout and the run step are dereferenced below, so this has to come first.
    if (!m_prepared || !m_lastRunStep || !m_currentRunID)
        return false;
    // No reply yet is no obstacle. Once there is one, the run must still be unsettled, waiting for
    // the user and free of the blocker that requires the executor.
    if (m_lastConfirmResponse) {
        const CommerceRunConfirmResponse& reply = *m_lastConfirmResponse;
        if (reply.settled || reply.blockers.contains(CommerceRunCode::kOnDeviceCardRequiresExecutor)
            || reply.state != CommerceRunState::kWaitingForUser)
            return false;
    }
    if (const FeatureMigrationManager* manager = m_dependencies.featureMigration) {
        // A running spend request blocks a new one even when it belongs to this purchase, which
        // otherLinkSpendWaiting leaves out.
        if (manager->linkSpendProcess && manager->linkSpendProcess->isRunning())
            return false;
        if (manager->accountTeardownInProgress)
            return false;
    }
    if (otherLinkSpendWaiting())
        return false;
    // Without signing terms the rail has to qualify: the step waits for the user, the rail is
    // marked safe to confirm and its provider is in linkSpendProviders. With terms, all three are
    // skipped.
    if (!pendingSigningTerms()) {
        const std::optional<CommercePaymentRailSummary>& rail = m_prepared->paymentRailSummary;
        if (m_lastRunStep->state != CommerceRunState::kWaitingForUser || !rail || !rail->safeForConfirm
            || !linkSpendProviders().contains(rail->provider))
            return false;
    }
    // A fallback search sheet refuses both paths, with or without signing terms. A sheet with no
    // mode passes.
    const std::optional<QString>& mode = m_prepared->purchaseSheet.mode;
    return !(mode && *mode == CommercePurchaseSheet::kModeFallbackSearch);
}

// Gives the sentence for the first other purchase that holds Link up, or nothing when Link is
// free. Kept order records are looked at before the running child, as they can name the purchase.
std::optional<QString> PurchaseBlockModel::otherLinkSpendWaiting() const
{
    const QString tail = QStringLiteral(" waiting for your approval in Link, and Link takes one purchase at a time. "
                                        "Approve or decline it there first, then buy this one.");
    // Kept across restarts, so a purchase waits the same after one; its own run is no other purchase.
    const std::optional<QString> user = m_dependencies.signedInUserID ? m_dependencies.signedInUserID() : std::nullopt;
    if (m_dependencies.orders && user) {
        for (const ExecutorOrderRecord& record : m_dependencies.orders->records(*user)) {
            // Only a running order that still awaits Link counts. Skipping the current run keeps a
            // purchase from blocking itself.
            if (record.state != ExecutorOrderRecord::State::running || !record.awaitingLink
                || record.runID == m_currentRunID)
                continue;
            // With the title "Desk Lamp" this reads "Your purchase of Desk Lamp". The checking
            // sentence below puts it mid-sentence, so only its first letter is lowered: "your
            // purchase of Desk Lamp".
            const QString what = record.terms.title.isEmpty()
                                     ? QStringLiteral("Another purchase")
                                     : QStringLiteral("Your purchase of ") + record.terms.title;
            // The servers don't show that run right now, so nobody can say whether Link still holds its request.
            if (record.unknownSinceMs)
                return QStringLiteral("Nembry is checking on ") + what.front().toLower() + what.mid(1)
                       + QStringLiteral(
                           ", which was waiting for your approval in Link. This can take some minutes, and "
                           "Link takes one purchase at a time: buy this one once it's done.");
            return what + QStringLiteral(" is") + tail;
        }
    }
    // A store checkout's spend, which no record keeps, while its request runs.
    const FeatureMigrationManager* manager = m_dependencies.featureMigration;
    // While this model awaits approval the running child is taken as its own, so it isn't reported
    // as another purchase.
    if (!m_isAwaitingLinkApproval && manager && manager->linkSpendProcess && manager->linkSpendProcess->isRunning())
        return QStringLiteral("Another purchase is") + tail;
    return std::nullopt;
}

PurchaseBlockModel::CheckoutRoute PurchaseBlockModel::checkoutRoute() const
{
    // Mechanism and outcome are taken from the same source, never one from each. A step with an
    // empty mechanism is passed over, outcome included, in favour of the prepared rail.
    if (m_lastRunStep && m_lastRunStep->mechanism && !m_lastRunStep->mechanism->isEmpty())
        return {m_lastRunStep->mechanism, m_lastRunStep->outcome};
    if (m_prepared && m_prepared->paymentRailSummary)
        return {m_prepared->paymentRailSummary->mechanism, m_prepared->paymentRailSummary->outcome};
    return {};
}

QString PurchaseBlockModel::primaryButtonTitle() const
{
    // The order matters: a wait for approval hides the queued state, and both come before the
    // choice between the two buying titles.
    if (m_isAwaitingLinkApproval)
        return QStringLiteral("Approve in Link");
    if (executorQueued(m_lastConfirmResponse) == true)
        return QStringLiteral("Shopping Agent Working");
    if (!pendingSigningTerms())
        return QStringLiteral("Place Order");
    return QStringLiteral("Buy with Link");
}

bool PurchaseBlockModel::needsLinkSetup() const
{
    // The blocker alone isn't enough: without a set-up address there is nothing to open, and
    // during an approval the question is put off.
    return !m_isAwaitingLinkApproval && m_linkSetupURL && m_lastConfirmResponse
           && m_lastConfirmResponse->blockers.contains(CommerceRunCode::kLinkSetupRequired);
}

bool PurchaseBlockModel::canSendToPhone() const
{
    PurchaseLinkDelivery::Service* links = m_dependencies.purchaseLinks;
    const auto& signedIn = m_dependencies.signedInUserID;
    if (!links || !signedIn)
        return false;
    // The session is read once per test, as the user may sign out in between.
    const std::optional<QString> account = signedIn();
    if (!account || !links->canText(account))
        return false;
    const std::optional<QString> handleAccount = signedIn();
    if (!handleAccount || links->handle(handleAccount).isEmpty())
        return false;
    if (!m_currentRunID || !m_lastRunStep || !m_lastRunStep->openUrl)
        return false;
    // A step that names no mechanism can still be sent; only protocol checkout is ruled out.
    const std::optional<QString>& mechanism = m_lastRunStep->mechanism;
    return !(mechanism && *mechanism == CommerceRunMechanism::kProtocolCheckout);
}

} // namespace orvane
