// The Link approval of a purchase: the confirmation, the agent's spend request with its approval page, and what
// the request's end leads to. Every reply holds the model weakly and is dropped once the run or the signed-in
// user changed.

#include "checkout/LinkWalletDevice.h"
#include "checkout/PurchaseBlockModel.h"

#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/queue/GuiTurn.h"
#include "platform/gui/Workspace.h"
#include "purchases/PurchaseReasonCopy.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

namespace {

const QString kPlacingOrder = QStringLiteral("Placing order…");
const QString kCheckingOrder = QStringLiteral("Checking whether the order went through…");
// In Link only: Nembry has no way to take the request back, so the words say how it ends.
const QString kApproveInLink = QStringLiteral(
    "Approve this purchase in Link. To cancel it, decline it there; unanswered, it lapses and nothing is ordered. Keep Nembry open.");
const QString kHandingToAgent = QStringLiteral("Handing the checkout to the shopping agent…");
const QString kCheckingLinkPurchase = QStringLiteral("Checking whether the Link purchase went through…");
const QString kSettling = QStringLiteral("settling");

// What checkRunStatus is given: the short value where a confirmation or status reply gave no
// usable answer, the long one where Link's result says the run is still running or settling.
constexpr int kShortCheck = 3;
constexpr int kLongCheck = 10;

} // namespace

// True as soon as one blocker is among the runner's pending approval codes, so other blockers
// beside it don't matter; an empty list gives false.
bool PurchaseBlockModel::waitsForLinkApproval(const QStringList& blockers)
{
    return std::ranges::any_of(LinkSpendRequestRunner::pendingApprovalCodes,
                               [&](const QString& code) { return blockers.contains(code); });
}

// Gives no ID when the defaults store is missing or no signedInUserID function is set. Callers
// must handle the empty case: confirmWithLink still confirms without an ID, but then never starts
// a spend request.
std::optional<QString> PurchaseBlockModel::linkWalletDeviceID() const
{
    const std::shared_ptr<Defaults> defaults = Defaults::standard();
    if (!defaults || !m_dependencies.signedInUserID)
        return std::nullopt;
    // The namespace is spelled out because the plain name would find this member itself instead of
    // the free function.
    return orvane::linkWalletDeviceID(m_dependencies.signedInUserID(), *defaults);
}

// The run and the user must both still match. A signed-out session yields no user, which never
// equals userID, so signing out alone ends the spend for this block.
bool PurchaseBlockModel::isCurrentLinkSpend(const QString& runID, const QString& userID) const
{
    return isCurrentRun(runID) && m_dependencies.signedInUserID() == userID;
}

// Starts the purchase from a press, or from openStoreCheckout once the limit has been shown. It
// runs the purchase setup first and confirms only when that resumes; the press counts as an action
// even when a check below refuses it.
void PurchaseBlockModel::buyWithLink()
{
    m_tookAction = true;
    if (!m_currentRunID || !canRequestLinkSpend() || m_isConfirmingOrder)
        return;
    // Terms that don't read, or a limit the store's total is sure to go over, are never sent to Link. The card and
    // the sheet say so from the limit as it stands, so nothing is kept here that a later step of the limit would leave
    // stale.
    if (signingStop())
        return;
    // A copy, because the current run can be dropped or replaced while the setup waits; the
    // resumed step compares against the run that was pressed.
    const QString runID = *m_currentRunID;
    QPointer<PurchaseBlockModel> self(this);
    beginPurchaseSetup([self, runID] {
        // The same conditions as before the setup, asked again: the setup may end much later, when
        // the run is gone or another confirmation is already under way.
        if (!self || !self->isCurrentRun(runID) || !self->canRequestLinkSpend() || self->m_isConfirmingOrder)
            return;
        self->confirmWithLink(runID);
    });
}

// Takes one of two ways. Terms with a limit go to approveExecutorPurchase; without them the run is
// confirmed with the engine, and the reply decides whether a Link approval has to follow.
void PurchaseBlockModel::confirmWithLink(const QString& runID)
{
    // Asked again because the limit can change between the press and the end of the setup.
    if (signingStop())
        return;
    if (const std::optional<PurchaseTerms> capped = cappedSigningTerms()) {
        const PurchaseTerms terms = *capped;
        // Set before the later turn runs, so a second press in between is refused by buyWithLink.
        setIsConfirmingOrder(true);
        QPointer<PurchaseBlockModel> self(this);
        runInLaterGuiTurn(QPointer<QObject>(this), [self, runID, terms] {
            if (self)
                self->approveExecutorPurchase(runID, terms);
        });
        return;
    }

    setIsConfirmingOrder(true);
    setRunMessage(kPlacingOrder);
    // Read once and carried along, so the first confirmation, the spend request and the
    // confirmation after a placed order all name the same device.
    const std::optional<QString> deviceID = linkWalletDeviceID();
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    m_dependencies.client->confirmCommerceRun(
        runID, deviceID, std::nullopt,
        [self, guard, runID, deviceID](const RequestOutcome<CommerceRunConfirmResponse>& outcome) {
            if (!self || self->endedByAccountChange(guard))
                return;
            EngineClient::confirmOutcome(outcome, [self, runID,
                                                   deviceID](std::optional<CommerceRunConfirmResponse> confirmed) {
                // No readable answer doesn't mean no order: the engine may have acted on the
                // confirmation. The run's status is asked instead of reporting a failure, and the
                // confirming flag stays set so that nobody buys twice meanwhile.
                if (!confirmed) {
                    self->setRunMessage(kCheckingOrder);
                    self->checkRunStatus(runID, kShortCheck);
                    return;
                }
                const CommerceRunConfirmResponse& reply = *confirmed;
                // Four things are needed to go on in Link: the waiting state, a pending approval
                // blocker, a device ID and a signed-in user. If one is missing, the reply is
                // applied as an ordinary confirmation result below.
                if (reply.state == CommerceRunState::kWaitingForUser && waitsForLinkApproval(reply.blockers)
                    && deviceID) {
                    if (const std::optional<QString> userID = self->m_dependencies.signedInUserID()) {
                        self->startLinkSpendRequest(runID, *userID, *deviceID, reply);
                        return;
                    }
                }
                self->setIsConfirmingOrder(false);
                self->applyConfirmResponse(reply);
            });
        });
}

// Puts the block into its waiting state, then hands the run to the spend runner. The state comes
// first so that a handler called at once is not overwritten by the resets here.
void PurchaseBlockModel::startLinkSpendRequest(const QString& runID, const QString& userID, const QString& deviceID,
                                               const CommerceRunConfirmResponse& response)
{
    setLastConfirmResponse(response);
    markAwaitingLink(runID, true);
    setIsAwaitingLinkApproval(true);
    // An address left from an earlier request would let openLinkApproval open the wrong page until
    // the new one arrives.
    setLinkApprovalURL(std::nullopt);
    setLinkSetupURL(std::nullopt);
    setRunMessage(kApproveInLink);

    QPointer<PurchaseBlockModel> self(this);
    // Each handler reads the session afresh: a user who signed out meanwhile gets nothing of this run.
    const auto live = [self, runID, userID]() -> PurchaseBlockModel* {
        // The pointer is for use within the handler that asked for it and must not be kept; each
        // call checks the model, run and user anew.
        return self && self->isCurrentLinkSpend(runID, userID) ? self.data() : nullptr;
    };
    LinkSpendRequestRunner::PageHandler onApproval = [live](const QUrl& url) {
        if (PurchaseBlockModel* model = live())
            model->setLinkApprovalURL(url);
    };
    // The page goes into both addresses: openLinkApproval then opens it like an approval page,
    // while the setup address marks that Link wants something done first.
    LinkSpendRequestRunner::PageHandler onAction = [live](const QUrl& url) {
        if (PurchaseBlockModel* model = live()) {
            model->setLinkApprovalURL(url);
            model->setLinkSetupURL(url);
        }
    };
    LinkSpendRequestRunner::Completion completion = [live, runID, userID,
                                                     deviceID](const LinkSpendRequestRunner::Outcome& outcome) {
        if (PurchaseBlockModel* model = live())
            model->finishLinkSpendRequest(runID, userID, deviceID, outcome);
    };
    if (m_dependencies.linkSpend)
        m_dependencies.linkSpend(runID, userID, std::move(onApproval), std::move(onAction), std::move(completion));
    else
        LinkSpendRequestRunner::shared().run(runID, userID, std::move(onApproval), std::move(onAction),
                                             std::move(completion));
}

// Sorts the runner's end by what is known. An error or a missing state is checked against the
// run's status, a run still going is followed, and what remains becomes a confirmation reply made
// here. The order of the tests matters, since the last part takes whatever the earlier ones left.
void PurchaseBlockModel::finishLinkSpendRequest(const QString& runID, const QString& userID, const QString& deviceID,
                                                const LinkSpendRequestRunner::Outcome& outcome)
{
    setIsAwaitingLinkApproval(false);
    setLinkApprovalURL(std::nullopt);
    if (!outcome) {
        reconcileLinkSpend(runID, userID, outcome.error(), std::nullopt);
        return;
    }
    const LinkSpendResult& result = *outcome;
    // The engine is asked to confirm once more, so that the result shown comes from its own reply.
    // An order placed but not yet settled doesn't enter here and falls through to the made reply
    // at the end.
    if (result.settled && result.state == CommerceRunState::kOrderPlaced) {
        QPointer<PurchaseBlockModel> self(this);
        const AccountGuard guard;
        m_dependencies.client->confirmCommerceRun(
            runID, deviceID, std::nullopt,
            [self, guard, runID](const RequestOutcome<CommerceRunConfirmResponse>& outcome) {
                if (!self || self->endedByAccountChange(guard) || !self->isCurrentRun(runID))
                    return;
                EngineClient::confirmOutcome(outcome,
                                             [self, runID](std::optional<CommerceRunConfirmResponse> confirmed) {
                                                 if (!confirmed) {
                                                     self->checkRunStatus(runID, kShortCheck);
                                                     return;
                                                 }
                                                 self->setIsConfirmingOrder(false);
                                                 self->applyConfirmResponse(*confirmed);
                                             });
            });
        return;
    }
    // Without a state the result proves nothing about the order, so the run's status decides; the
    // first blocker, if there is one, goes along as the code.
    if (result.state.isEmpty()) {
        reconcileLinkSpend(runID, userID, std::nullopt,
                           result.blockers.isEmpty() ? std::nullopt : std::optional<QString>(result.blockers.first()));
        return;
    }
    if (result.state == CommerceRunState::kRunning) {
        setRunMessage(kHandingToAgent);
        checkRunStatus(runID, kLongCheck);
        return;
    }
    if (result.state == kSettling) {
        setRunMessage(kCheckingOrder);
        checkRunStatus(runID, kLongCheck);
        return;
    }
    // The first blocker names the outcome: blockers "a" and "b" give the code "a". With none, the
    // code says that the settlement is unconfirmed, so the reply never goes without a reason.
    const QString code = result.blockers.isEmpty() ? QString(CommerceRunCode::kSettlementUnconfirmed)
                                                   : result.blockers.first();
    setIsConfirmingOrder(false);
    CommerceRunConfirmResponse reply = madeConfirmResponse(runID, result.state, code, result.blockers, code);
    reply.message = PurchaseReasonCopy::copy(result.blockers);
    applyConfirmResponse(reply);
}

// Asks the engine where the run stands after a spend request ended without a clear result. The
// callers here pass either the runner's error or a blocker code, not both.
void PurchaseBlockModel::reconcileLinkSpend(const QString& runID, const QString& userID,
                                            const std::optional<LinkSpendRequestRunner::RunError>& error,
                                            const std::optional<QString>& code)
{
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    m_dependencies.client->fetchCommerceRunStatus(runID, [self, guard, runID, userID, error,
                                                          code](const CommerceRunStatusReply& answer) {
        if (!self || self->endedByAccountChange(guard) || !self->isCurrentLinkSpend(runID, userID))
            return;
        if (answer.unknownRun) {
            self->followUnseenRun(runID);
            return;
        }
        // No reply here means the status doesn't show a pending approval, so the order may still
        // be going through: the block keeps its confirming flag and checks on.
        const std::optional<CommerceRunConfirmResponse> reply = pendingApprovalResponse(answer.status, runID, code);
        if (!reply) {
            self->setRunMessage(kCheckingLinkPurchase);
            self->checkRunStatus(runID, kShortCheck);
            return;
        }
        self->setIsConfirmingOrder(false);
        self->applyConfirmResponse(*reply);
        // Still waiting for Link: why the request ended says more than the reason copy.
        if (error && waitsForLinkApproval(reply->blockers))
            self->setRunMessage(error->description());
    });
}

// Does nothing until the page address has arrived, which happens some time after the wait begins,
// and nothing again once the request has ended and cleared it.
void PurchaseBlockModel::openLinkApproval()
{
    if (!m_isAwaitingLinkApproval || !m_linkApprovalURL)
        return;
    if (const std::shared_ptr<Workspace> workspace = Workspace::current())
        workspace->openUrl(*m_linkApprovalURL);
}

} // namespace orvane
