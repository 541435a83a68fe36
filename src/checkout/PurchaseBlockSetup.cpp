// The purchase block's one-time set-up: the first check before a Link purchase, the set-up's actions and the
// check after each. Replies hold the model weakly; the run (and, for the first check, the user) must be unchanged.

#include "checkout/PurchaseBlockModel.h"

#include <QPointer>

namespace orvane {

namespace {

// Finds what is missing before a Link purchase, walks the user through it, then resumes the
// purchase. beginPurchaseSetup shows a set-up only if steps are missing and keeps the caller's
// continuation; continuePurchaseSetup runs it once none remain. Each action marks the state busy,
// and recheckPurchaseSetup asks again what is missing and clears the flag. Connecting Link adds a
// wait with several possible ends, of which an attempt number lets only the first count.
const QString kCheckFailed = QStringLiteral("Couldn't check that buying is set up on this computer. Try again.");
const QString kSaveFailed = QStringLiteral("Couldn't save your address. Try again.");
const QString kChromeNotYet = QStringLiteral(
    "Chrome hasn't checked in yet. It does every 30 seconds, so try again in a moment.");

// The set-up while an action runs: busy, with the earlier sentence gone.
PurchaseSetupState working(PurchaseSetupState state)
{
    state.busy = true;
    state.message = std::nullopt;
    return state;
}

} // namespace

// A seam, when set, replaces the live wiring as a whole; the two are not mixed.
PurchaseSetup PurchaseBlockModel::purchaseSetupWiring() const
{
    return m_purchaseSetupSeam ? *m_purchaseSetupSeam : PurchaseSetup::live();
}

// Runs "then" once nothing is missing: straight from the reply, or later through
// continuePurchaseSetup. It is dropped if the check fails or the run or user has changed.
void PurchaseBlockModel::beginPurchaseSetup(std::function<void()> then)
{
    // One check or set-up at a time, so a second press can't replace the continuation already
    // held.
    if (m_isCheckingSetup || m_purchaseSetup)
        return;
    const std::optional<QString> runID = m_currentRunID;
    const std::optional<QString> userID = m_dependencies.signedInUserID();
    setIsCheckingSetup(true);
    const bool chromeCheckout = pendingSigningTerms().has_value();
    QPointer<PurchaseBlockModel> self(this);
    purchaseSetupWiring().missing(chromeCheckout, [self, runID, userID,
                                                   then = std::move(then)](PurchaseSetup::Steps steps) {
        if (!self)
            return;
        // Cleared before the run and user are compared; otherwise a reply for an old run would
        // leave the flag set and the guard above would refuse every later check.
        self->setIsCheckingSetup(false);
        if (self->m_currentRunID != runID || self->m_dependencies.signedInUserID() != userID)
            return;
        // No answer differs from an empty list: the first means the check failed, the second that
        // nothing is missing.
        if (!steps) {
            self->setRunMessage(kCheckFailed);
            return;
        }
        // Only this check's own earlier failure is removed; a run message from elsewhere stays.
        if (self->m_runMessage == kCheckFailed)
            self->setRunMessage(std::nullopt);
        if (steps->isEmpty()) {
            if (then)
                then();
            return;
        }
        PurchaseSetupState state;
        // The plan keeps the full list while "remaining" is replaced by each recheck. If address
        // and chrome are missing, both start in each; once the address is saved, "remaining" holds
        // just chrome and the plan still holds both.
        state.plan = sortedSteps(*steps);
        state.remaining = state.plan;
        state.address = PurchaseSetupState::emptyAddress();
        self->setPurchaseSetup(state);
        self->m_purchaseSetupResume = then;
    });
}

// Ends the busy state with a fresh check. A given message wins whatever the check finds; the hint
// shows only if its step is still the first one missing; otherwise the sentence is cleared.
void PurchaseBlockModel::recheckPurchaseSetup(const std::optional<QString>& message,
                                              const std::optional<MissingHint>& stillMissing)
{
    const std::optional<QString> runID = m_currentRunID;
    const bool chromeCheckout = pendingSigningTerms().has_value();
    QPointer<PurchaseBlockModel> self(this);
    purchaseSetupWiring().missing(chromeCheckout, [self, runID, message, stillMissing](PurchaseSetup::Steps steps) {
        // A run changed meanwhile leaves the set-up as it is; the run's reset clears it.
        if (!self || self->m_currentRunID != runID || !self->m_purchaseSetup)
            return;
        PurchaseSetupState state = *self->m_purchaseSetup;
        state.busy = false;
        if (!steps) {
            state.message = message ? *message : kCheckFailed;
        } else {
            // Taken from the new answer rather than by striking off the step just done, so a step
            // that has come undone returns.
            state.remaining = sortedSteps(*steps);
            if (message)
                state.message = message;
            else if (stillMissing && !state.remaining.isEmpty() && state.remaining.first() == stillMissing->first)
                state.message = stillMissing->second;
            else
                state.message = std::nullopt;
        }
        self->setPurchaseSetup(state);
    });
}

// Does nothing while steps remain, so the purchase can't resume half set up.
void PurchaseBlockModel::continuePurchaseSetup()
{
    if (!m_purchaseSetup || !m_purchaseSetup->remaining.isEmpty())
        return;
    // The continuation is taken out and the set-up cleared before it runs. A continuation that
    // calls beginPurchaseSetup would otherwise be turned away by the set-up still in place.
    std::function<void()> resume = std::exchange(m_purchaseSetupResume, nullptr);
    setPurchaseSetup(std::nullopt);
    if (resume)
        resume();
}

void PurchaseBlockModel::savePurchaseSetupAddress()
{
    // The address is saved only when it is the step at hand, complete and without a problem, and
    // no other action is running.
    if (!m_purchaseSetup || m_purchaseSetup->busy || m_purchaseSetup->remaining.isEmpty()
        || m_purchaseSetup->remaining.first() != PurchaseSetupStep::address || !m_purchaseSetup->addressComplete()
        || m_purchaseSetup->addressProblem())
        return;
    const PurchaseSetupState state = working(*m_purchaseSetup);
    setPurchaseSetup(state);
    QPointer<PurchaseBlockModel> self(this);
    purchaseSetupWiring().saveAddress(state.address, [self](bool saved) {
        // Saved or not, the check runs again, since that is what clears the busy flag. A failed
        // save passes its sentence along.
        if (self)
            self->recheckPurchaseSetup(saved ? std::nullopt : std::optional<QString>(kSaveFailed), std::nullopt);
    });
}

void PurchaseBlockModel::checkChromeAgain()
{
    if (!m_purchaseSetup || m_purchaseSetup->busy)
        return;
    const PurchaseSetupState state = working(*m_purchaseSetup);
    setPurchaseSetup(state);
    // If chrome is still the first missing step, the user reads that it hasn't checked in yet,
    // rather than seeing the press do nothing.
    recheckPurchaseSetup(std::nullopt, MissingHint{PurchaseSetupStep::chrome, kChromeNotYet});
}

void PurchaseBlockModel::checkPurchaseSetupAgain()
{
    if (!m_purchaseSetup || m_purchaseSetup->busy)
        return;
    setPurchaseSetup(working(*m_purchaseSetup));
    recheckPurchaseSetup(std::nullopt, std::nullopt);
}

// Starts a wait that the completion, the timer or the end of the Link child may finish. All three
// go through endLinkConnectWait with this attempt's number, and the first one wins.
void PurchaseBlockModel::connectPurchaseSetupLink()
{
    if (!m_purchaseSetup || m_purchaseSetup->busy || m_purchaseSetup->remaining.isEmpty()
        || m_purchaseSetup->remaining.first() != PurchaseSetupStep::link)
        return;
    const PurchaseSetupState state = working(*m_purchaseSetup);
    setPurchaseSetup(state);
    QPointer<PurchaseBlockModel> self(this);
    const PurchaseSetup wiring = purchaseSetupWiring();
    // The wait ends with the completion, or with the failure text once the Link child is gone without one or the
    // wait runs out: the set-up never stays busy.
    const quint64 attempt = ++m_linkConnectAttempt;
    const std::shared_ptr<Scheduler> scheduler = m_dependencies.scheduler ? m_dependencies.scheduler
                                                                          : Scheduler::live();
    // The timer and the watch are set before connectLink is called, so a completion that arrives
    // at once finds both there to be stopped.
    m_linkConnectTimer = scheduler->after(PurchaseSetup::kLinkConnectWait, this, [self, attempt] {
        if (self)
            self->endLinkConnectWait(attempt, PurchaseSetup::kConnectStartFailed);
    });
    if (wiring.watchLinkChild) {
        m_linkChildWatch = wiring.watchLinkChild(this, [self, attempt] {
            if (self)
                self->endLinkConnectWait(attempt, PurchaseSetup::kConnectStartFailed);
        });
    }
    wiring.connectLink(
        [self, attempt](const LinkVerificationPrompt& prompt) {
            // A prompt that comes after its wait has ended is dropped; otherwise it would reappear
            // after endLinkConnectWait removed it.
            if (!self || !self->m_purchaseSetup || attempt != self->m_linkConnectAttempt)
                return;
            PurchaseSetupState shown = *self->m_purchaseSetup;
            shown.linkPrompt = prompt;
            self->setPurchaseSetup(shown);
        },
        [self, attempt](std::optional<QString> failure) {
            if (self)
                self->endLinkConnectWait(attempt, failure);
        });
}

void PurchaseBlockModel::endLinkConnectWait(quint64 attempt, const std::optional<QString>& failure)
{
    if (attempt != m_linkConnectAttempt)
        return; // this wait already ended
    // Moving the number on makes the other endings stale. A first press waits as 1; its completion
    // matches and moves the count to 2, so a late timer carrying 1 returns above, and the next
    // press waits as 3.
    ++m_linkConnectAttempt;
    m_linkConnectTimer.cancel();
    disconnect(m_linkChildWatch);
    if (m_purchaseSetup) {
        // Only the prompt goes here. The state stays busy until the recheck answers, so no other
        // action can start in between.
        PurchaseSetupState shown = *m_purchaseSetup;
        shown.linkPrompt = std::nullopt;
        setPurchaseSetup(shown);
    }
    // Success isn't taken from the completion itself: the recheck decides whether the link step is
    // gone.
    recheckPurchaseSetup(failure, std::nullopt);
}

} // namespace orvane
