#pragma once

#include "checkout/ExecutorCap.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/ExecutorSigning.h"
#include "checkout/LinkSpendRequestRunner.h"
#include "checkout/PurchaseSetup.h"
#include "checkout/ShownPurchase.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "engine/Suggestion.h"
#include "foundation/time/Scheduler.h"
#include "mandate/PurchaseTerms.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class AccountGuard;
class CommercePrepareTracker;
class EngineClient;
class FeatureMigrationManager;
class Scheduler;

namespace PurchaseLinkDelivery {
class Service;
struct TextResult;
} // namespace PurchaseLinkDelivery

// One purchase on its way from a suggestion to a placed order: the intent, its prepared checkout, the user's
// options, the checkout run and its last step and confirmation. Every window that lets the user buy owns one; the
// views observe it. GUI thread only. Failures are shown, not thrown: each ends in a sentence in `state`,
// `runMessage` or `checkoutOptionError`. Every reply holds the model weakly.
class PurchaseBlockModel : public QObject {
    Q_OBJECT
public:
    struct LoadState {
        enum class Kind { loading, ready, failed };
        Kind kind = Kind::loading;
        QString message; // failed only: the sentence to show

        static LoadState loading() { return {Kind::loading, {}}; }
        static LoadState ready() { return {Kind::ready, {}}; }
        static LoadState failed(const QString& message) { return {Kind::failed, message}; }
        bool operator==(const LoadState&) const = default;
    };

    // What the model talks to; tests build their own. The pointers outlive the model.
    struct Dependencies {
        EngineClient* client = nullptr;
        CommercePrepareTracker* prepareTracker = nullptr;
        // The signed-in user id, read afresh from the session file at each call.
        std::function<std::optional<QString>()> signedInUserID;
        PurchaseLinkDelivery::Service* purchaseLinks = nullptr;
        std::shared_ptr<Scheduler> scheduler;
        // Whose Link spend child and teardown flag block a Link spend; none blocks nothing.
        FeatureMigrationManager* featureMigration = nullptr;
        // Starts the agent's Link spend request for a run and a user, as LinkSpendRequestRunner::run does; none
        // uses the shared runner.
        std::function<void(const QString& runID, const QString& userID, LinkSpendRequestRunner::PageHandler onApproval,
                           LinkSpendRequestRunner::PageHandler onAction, LinkSpendRequestRunner::Completion completion)>
            linkSpend;
        // Where approved purchases are kept across restarts; none keeps nothing.
        ExecutorOrderLedger* orders = nullptr;
        // Tells the user of an order placed through the store's own checkout, as the agent's orders are told; none
        // tells nothing.
        std::function<void(const QString& runID, const PurchaseTerms& terms,
                           const CommerceRunStatusResponse::ExecutorOrder& order)>
            tellStoreOrder;
        // Opens the set-up, where the user signs in again; none offers no sign-in.
        std::function<void()> showSignIn;

        // The shared client, tracker and delivery service, the session file and the live scheduler.
        static Dependencies live();
    };

    explicit PurchaseBlockModel(Suggestion suggestion, Dependencies dependencies = Dependencies::live(),
                                QObject* parent = nullptr);
    ~PurchaseBlockModel() override;

    // --- Stored state, in declaration order ---
    const Suggestion& suggestion() const { return m_suggestion; }

    const LoadState& state() const { return m_state; }
    void setState(const LoadState& value);
    const std::optional<CommerceIntent>& intent() const { return m_intent; }
    void setIntent(const std::optional<CommerceIntent>& value);
    const std::optional<CommercePrepareResponse>& prepared() const { return m_prepared; }
    void setPrepared(const std::optional<CommercePrepareResponse>& value);
    const std::optional<QString>& runMessage() const { return m_runMessage; }
    void setRunMessage(const std::optional<QString>& value);
    const std::optional<QString>& checkoutOptionError() const { return m_checkoutOptionError; }
    void setCheckoutOptionError(const std::optional<QString>& value);
    const std::optional<CommerceRunStepResponse>& lastRunStep() const { return m_lastRunStep; }
    // Always also clears `executorCapOverride`: a new step discards the cap chosen for the previous one.
    void setLastRunStep(const std::optional<CommerceRunStepResponse>& value);
    const std::optional<QString>& executorCapOverride() const { return m_executorCapOverride; }
    void setExecutorCapOverride(const std::optional<QString>& value);
    const std::optional<CommerceRunConfirmResponse>& lastConfirmResponse() const { return m_lastConfirmResponse; }
    void setLastConfirmResponse(const std::optional<CommerceRunConfirmResponse>& value);
    bool isPreparingCheckout() const { return m_isPreparingCheckout; }
    void setIsPreparingCheckout(bool value);
    bool isConfirmingOrder() const { return m_isConfirmingOrder; }
    void setIsConfirmingOrder(bool value);
    bool isAwaitingLinkApproval() const { return m_isAwaitingLinkApproval; }
    void setIsAwaitingLinkApproval(bool value);
    const std::optional<QUrl>& linkApprovalURL() const { return m_linkApprovalURL; }
    void setLinkApprovalURL(const std::optional<QUrl>& value);
    const std::optional<QUrl>& linkSetupURL() const { return m_linkSetupURL; }
    void setLinkSetupURL(const std::optional<QUrl>& value);
    const std::optional<qint64>& executorCapPreset() const { return m_executorCapPreset; }
    void setExecutorCapPreset(const std::optional<qint64>& value);
    bool isRefreshingSelection() const { return m_isRefreshingSelection; }
    void setIsRefreshingSelection(bool value);
    bool linkOpenedInBrowser() const { return m_linkOpenedInBrowser; }
    void setLinkOpenedInBrowser(bool value);
    bool useSavedAddress() const { return m_useSavedAddress; }
    void setUseSavedAddress(bool value);
    bool preferShopPay() const { return m_preferShopPay; }
    void setPreferShopPay(bool value);
    const QString& discountCode() const { return m_discountCode; }
    void setDiscountCode(const QString& value);
    const QString& selectedProductCandidateID() const { return m_selectedProductCandidateID; }
    void setSelectedProductCandidateID(const QString& value);
    const QString& selectedMerchantDomain() const { return m_selectedMerchantDomain; }
    void setSelectedMerchantDomain(const QString& value);
    const std::optional<QString>& currentRunID() const { return m_currentRunID; }
    void setCurrentRunID(const std::optional<QString>& value);
    bool isSendingToPhone() const { return m_isSendingToPhone; }
    void setIsSendingToPhone(bool value);
    const std::optional<bool>& purchaseSigningEnrolled() const { return m_purchaseSigningEnrolled; }
    void setPurchaseSigningEnrolled(const std::optional<bool>& value);
    const std::optional<ExecutorSigning>& executorSigningSeam() const { return m_executorSigningSeam; }
    void setExecutorSigningSeam(std::optional<ExecutorSigning> value) { m_executorSigningSeam = std::move(value); }
    // Whether the block is on screen now: only an end it shows there is told by showing it; one kept while it is
    // hidden is told by a notification. None: always on screen (a window of its own).
    void setOnScreen(std::function<bool()> onScreen) { m_onScreen = std::move(onScreen); }
    bool onScreen() const { return !m_onScreen || m_onScreen(); }
    // The block is on screen again: an end of its run it came to show while hidden is told now, by being seen.
    void cameOnScreen() { keptRunChanged(); }
    const std::optional<PurchaseSetupState>& purchaseSetup() const { return m_purchaseSetup; }
    void setPurchaseSetup(const std::optional<PurchaseSetupState>& value);
    bool isCheckingSetup() const { return m_isCheckingSetup; }
    void setIsCheckingSetup(bool value);
    const std::function<void()>& purchaseSetupResume() const { return m_purchaseSetupResume; }
    void setPurchaseSetupResume(std::function<void()> value) { m_purchaseSetupResume = std::move(value); }
    const std::optional<PurchaseSetup>& purchaseSetupSeam() const { return m_purchaseSetupSeam; }
    void setPurchaseSetupSeam(std::optional<PurchaseSetup> value) { m_purchaseSetupSeam = std::move(value); }
    bool tookAction() const { return m_tookAction; }
    void setTookAction(bool value) { m_tookAction = value; }
    const std::function<void()>& onClose() const { return m_onClose; }
    void setOnClose(std::function<void()> value) { m_onClose = std::move(value); }

    // --- Operations a subclass may override, in this order ---
    virtual void applySelection(const CommerceIntent& intent, const CommercePrepareResponse& prepared,
                                const std::optional<QString>& candidateID, bool force);
    virtual void loadIntent();
    virtual bool offersCheckout() const;
    virtual bool usesCartPermalink() const;
    virtual void updateCheckoutOptions(const CommercePrepareResponse& reply);
    // Called last by updateCheckoutOptions; empty here.
    virtual void didUpdateCheckoutOptions(const CommercePrepareResponse& reply);
    virtual void prepare();
    // Called by prepare() before anything changes; empty here.
    virtual void willPrepare();
    virtual void refreshSelection();
    virtual void startCheckout(bool openInBrowser, bool openKnownLinks, const QString& completionIntent,
                               bool executorAvailable, bool wantGoLink,
                               const std::optional<QString>& expectedCandidateID,
                               std::function<void()> onPreparedForAnotherPick);
    virtual void startExecutor();
    virtual void openStoreCheckout(const std::optional<CommerceRunStepResponse>& step, const QString& runID,
                                   bool openInBrowser, bool openKnownLinks, bool executorAvailable);
    virtual QString paymentRailProvider() const;

    // --- Routes and action copy: read afresh on each call, nothing cached ---
    struct CheckoutRoute {
        std::optional<QString> mechanism;
        std::optional<QString> outcome;
        bool operator==(const CheckoutRoute&) const = default;
    };
    // Payment-rail providers whose prepared checkouts may be paid by a Link spend without signing terms.
    static const QSet<QString>& linkSpendProviders();
    bool canRequestLinkSpend() const;
    CheckoutRoute checkoutRoute() const;
    QString primaryButtonTitle() const;
    bool needsLinkSetup() const;
    bool canSendToPhone() const;

    // --- Confirmation replies and the phone ---
    // The one place where a reply to confirming the run becomes state. An end it shows of a run approved here (its
    // order, or a stop that proves none) is handed to the order watcher, which keeps it.
    void applyConfirmResponse(const CommerceRunConfirmResponse& reply);
    // The purchase window read the current run's order from its status: handed to the order watcher, and then shown
    // as the ledger keeps it.
    void orderRead(const QString& runID, const CommerceRunStatusResponse::ExecutorOrder& order);
    // A purchase approved earlier (in another window or an earlier run of the application): the block takes its run
    // up again where the approval left it, handed to the shopping agent, without confirming anything. A run whose
    // spend still waits for Link asks Link again and offers its page; one Link ended says why.
    void resumeApprovedRun(const ExecutorOrderRecord& record);
    // The item, its price and the merchant in one line, for the link sent with it.
    QString phoneItemLine() const;
    QString sendToPhoneTitle() const;
    void sendToPhone();
    // Steps `runID` for a purchase link and texts it to the signed-in user's own handle; a user without texting or
    // a handle gets `notSent` at once. `done` runs only while the model lives.
    void textPurchaseLink(const QString& runID, std::function<void(const PurchaseLinkDelivery::TextResult&)> done);
    // The sentence a texting outcome shows.
    static QString textOutcomeMessage(const PurchaseLinkDelivery::TextResult& result);

    // --- The store itself ---
    // The store page to open instead of the in-app checkout: the run step's link, else the merchant search, else
    // the merchant's home page, each only on the merchant's domain (any domain when it is unknown).
    std::optional<QUrl> storePageURL() const;
    // The first candidate the safe opener would take whose host is `merchantDomain` or one of its subdomains; a
    // leading "www." of the domain is dropped and its home page is the last candidate.
    static std::optional<QUrl> storeURL(const QList<std::optional<QString>>& candidates, const QString& merchantDomain);
    // The user opened the store: counts as acting on the purchase and is recorded with `kind`.
    void logMerchantOpened(const QString& kind);
    // The merchant named in sentences: the sheet's name, or "the store".
    QString merchantName() const;
    // Why the in-app checkout cannot go on. None when nothing stands in the way or a step is in flight; an empty
    // list holds it without a reason to name.
    std::optional<QStringList> checkoutUnavailableCodes() const;
    // Offer the store page in place of a checkout that cannot go on here.
    bool canOpenStoreInstead() const;
    // Opens the merchant search of the sheet; only a page that opened ends the run.
    void openMerchantSearch();

    // --- Run status and its reconciliation ---
    // What a run's status says about the order.
    struct RunReconciliation {
        enum class Kind { placed, blocked, pending };
        Kind kind = Kind::pending;
        QStringList codes; // blocked only, possibly empty

        static RunReconciliation placed() { return {Kind::placed, {}}; }
        static RunReconciliation blocked(QStringList codes) { return {Kind::blocked, std::move(codes)}; }
        static RunReconciliation pending() { return {Kind::pending, {}}; }
        bool operator==(const RunReconciliation&) const = default;
    };
    static RunReconciliation reconcileRunStatus(const std::optional<CommerceRunStatusResponse>& status);
    static CommerceRunConfirmResponse reconciledConfirmResponse(const RunReconciliation& outcome, const QString& runID);
    // The reply for a run the shopping agent has taken ("running", "executor_queued"); none for any other status.
    static std::optional<CommerceRunConfirmResponse> executorQueuedConfirmResponse(
        const std::optional<CommerceRunStatusResponse>& status, const QString& runID);
    static CommerceRunConfirmResponse executorQueuedResponse(const QString& runID);
    // A waiting reply made from a status that waits for the user, naming `code` in place of a Link approval code.
    // A confirm reply made on this Mac: not settled, up to the user, without a message or what only the server
    // knows.
    static CommerceRunConfirmResponse madeConfirmResponse(const QString& runID, const QString& state,
                                                          const QString& stepKey, const QStringList& blockers,
                                                          const QString& safetyStatus);
    static std::optional<CommerceRunConfirmResponse> pendingApprovalResponse(
        const std::optional<CommerceRunStatusResponse>& status, const QString& runID,
        const std::optional<QString>& code);
    // Asks for the run's status, again every 2 seconds while nothing is settled and attempts remain, and applies
    // the answer. Ends silently once the run is no longer current.
    void checkRunStatus(const QString& runID, int attemptsLeft);
    // The resumed run as the user last saw it: handed to the agent, or its spending limit waiting for Link.
    void showQueuedRun(const QString& runID, const PurchaseTerms& terms);
    void showAwaitingLinkRun(const QString& runID, const PurchaseTerms& terms);
    // An approval kept before the application stopped that never reached the server: no order, and the spending
    // limit to approve again.
    void showUnsentApproval(const QString& runID, const PurchaseTerms& terms);
    // An order placed through the store's own checkout, told with what the reply says it cost.
    void tellStoreOrder(const CommerceRunConfirmResponse& reply);
    // Asks where a resumed run stands; an unanswered question is asked again, less and less often.
    void followResumedRun(const QString& runID, int unanswered = 0);
    // The servers answered that they hold no such run. A run with no approval kept here ends there: nothing was
    // approved, so nothing is waited for, and it may be bought again. One with an approval kept may still be ordered:
    // the purchase says it is still being checked and offers nothing to buy meanwhile, while the order watcher asks
    // about it, until the run shows again or the ledger keeps how it ended. One follower per run: a second way in
    // adds nothing.
    void followUnseenRun(const QString& runID);
    // Shows how the kept run ended, when the ledger says it did: its order, or its end without one; shown, it is told.
    // False while it is still going, or not kept.
    bool settleFromLedger(const QString& runID);
    // Shows how a kept run ended, from its record; shown, it is told.
    void showKeptEnd(const ExecutorOrderRecord& kept);
    // The current run's record in the ledger, for the signed-in account.
    std::optional<ExecutorOrderRecord> keptRun(const QString& runID) const;
    // The purchase says the servers don't show its run right now.
    bool showsRunNotSeen() const;

    // --- Shared with the confirmation and signing flows ---
    // The user is in the middle of this purchase: its set-up is open or being checked, an approval waits for them
    // (this computer's or Link's), or a confirmation or Link's approval is under way. Nothing takes the place of a
    // window that shows it.
    bool isUserMidPurchase() const;
    // The last confirmation leaves open whether an order exists; the purchase is frozen until another one.
    bool confirmLeftOrderUnknown() const;
    // The terms the last step asks this Mac to sign, while it waits for the user at "executor_ready".
    std::optional<PurchaseTerms> pendingSigningTerms() const;
    // A reply for `runID` is applied only while that run is the current one.
    bool isCurrentRun(const QString& runID) const;
    // Drops the current run and, with it, a confirmation or Link approval under way: their replies would be
    // dropped as stale and leave the purchase stuck confirming.
    void dropCurrentRun();
    // The live signing wiring unless the model has a seam of its own.
    ExecutorSigning executorSigning() const;

    // --- The one-time purchase set-up ---
    // Checks once that buying is set up on this Mac, then runs `then` at once when nothing is missing, or shows
    // the set-up and keeps `then` for Continue. Dropped, with `then`, while a check runs or a set-up is shown.
    void beginPurchaseSetup(std::function<void()> then);
    // The set-up actions, one per button; each does nothing while the set-up is busy. Virtual so that views can be
    // tested over a block that only records them.
    void continuePurchaseSetup();
    virtual void savePurchaseSetupAddress();
    virtual void checkChromeAgain();
    virtual void connectPurchaseSetupLink();
    // Checks again what is missing, as after a step done elsewhere (in Settings).
    virtual void checkPurchaseSetupAgain();
    // The check after each action: `message` is the action's own sentence; `stillMissing` a hint shown while its
    // step is the first one missing.
    using MissingHint = std::pair<PurchaseSetupStep, QString>;
    void recheckPurchaseSetup(const std::optional<QString>& message, const std::optional<MissingHint>& stillMissing);
    // The seam, else the live wiring.
    PurchaseSetup purchaseSetupWiring() const;

    // --- The Link approval ---
    // The primary action of a run paid through Link: the set-up check first, then the confirmation.
    void buyWithLink();
    void confirmWithLink(const QString& runID);
    // This Mac's Link wallet device id for the signed-in user.
    std::optional<QString> linkWalletDeviceID() const;
    // Has the agent ask Link to approve the spend of a confirm reply that waits for it.
    void startLinkSpendRequest(const QString& runID, const QString& userID, const QString& deviceID,
                               const CommerceRunConfirmResponse& response);
    void finishLinkSpendRequest(const QString& runID, const QString& userID, const QString& deviceID,
                                const LinkSpendRequestRunner::Outcome& outcome);
    // Settles an unclear Link spend from the run's status; a status still waiting for Link shows the error.
    void reconcileLinkSpend(const QString& runID, const QString& userID,
                            const std::optional<LinkSpendRequestRunner::RunError>& error,
                            const std::optional<QString>& code);
    // Opens the approval page while it is awaited.
    void openLinkApproval();

    // --- A session that ends while an approved purchase is under way ---
    static constexpr const char* kSignInToSeePurchase =
        "You\u2019re signed out: sign in again to see where this purchase stands.";
    // The account whose approved purchase waits for the user to sign in again; none otherwise. Nothing is offered
    // to buy meanwhile: the order may exist.
    const std::optional<QString>& heldForSignIn() const { return m_heldForSignIn; }
    // Opens the sign-in. Virtual so that views can be tested over a block that only records it.
    virtual void signInAgain();

    // --- This Mac's purchase key and the approval of a purchase the shopping agent checks out ---
    // Why a confirmation with a signed mandate failed; `blocker` carries a reason code.
    struct ConfirmFailure {
        enum class Kind { deviceKeyRejected, purchaseInProgress, unknown, blocker };
        Kind kind = Kind::unknown;
        QString code; // blocker only

        static ConfirmFailure deviceKeyRejected() { return {Kind::deviceKeyRejected, {}}; }
        static ConfirmFailure purchaseInProgress() { return {Kind::purchaseInProgress, {}}; }
        static ConfirmFailure unknown() { return {Kind::unknown, {}}; }
        static ConfirmFailure blocker(QString code) { return {Kind::blocker, std::move(code)}; }
        bool operator==(const ConfirmFailure&) const = default;
    };
    // What a status read after an unclear confirmation shows.
    enum class RunCheckOutcome { waitingForUser, executorQueued, other };

    // Enrols this Mac when needed, signs `terms` and confirms the run with the mandate. Each wait ends the flow
    // silently once the run or the signed-in user changed; failures end in a sentence in `runMessage`.
    void approveExecutorPurchase(const QString& runID, const PurchaseTerms& terms);
    // The reply to confirming `runID` with a signed mandate.
    void handleSignedConfirm(const RequestOutcome<CommerceRunConfirmResponse>& outcome, const QString& runID,
                             const std::optional<QString>& userID, const std::optional<QString>& linkDeviceID);
    static ConfirmFailure classifyConfirmFailure(const RequestError& error);
    void handleConfirmFailure(const QString& runID, const ConfirmFailure& failure);
    // Reads the run's status up to `attemptsLeft` times, 2 seconds apart, after a confirmation whose reply was lost.
    void checkRunAfterConfirm(const QString& runID, int attemptsLeft);
    void handleRunCheck(const std::optional<CommerceRunStatusResponse>& status, const QString& runID, int attemptsLeft);
    static RunCheckOutcome classifyRunCheck(const std::optional<CommerceRunStatusResponse>& status);

    // Re-reads in the background whether this Mac's key is enrolled, while signing terms are pending.
    void refreshSigningEnrollment();
    // The pending terms with the user's cap in place of the grand total.
    std::optional<PurchaseTerms> cappedSigningTerms() const;
    // What Link will ask the user to approve; none without pending terms.
    std::optional<QString> linkApprovalText() const;
    // The caps the user may choose for the pending terms.
    std::optional<ExecutorCapRange> linkCapRange() const;
    // Before the run has terms: moves the chosen cap by `by` units within the price's range.
    void stepCapPreset(qint64 by, double price);
    // With terms pending: moves the cap by `by` units within `linkCapRange`.
    void stepLinkCap(qint64 by);
    // Rebuilds the cap override from the chosen cap once a step with terms arrives. The cap is lowered into the
    // terms' range, never raised: below the store's total it stays what the user saw, and the purchase stops.
    void applyCapPreset();
    // The approval went out (being sent, waiting in Link, or kept for this run): the cap Link has can't change here.
    bool capLocked() const;
    // Why the pending terms can't be signed, said once by whatever shows them: the terms themselves (termsStop), or a
    // cap below the store's total. None when the terms are what the user pressed for and the cap covers their total.
    std::optional<QString> signingStop() const;
    // Why the pending terms can't be signed whatever the limit: they don't read, or they are not what the user saw
    // when pressing (another product, variant, store, quantity, price or currency). Such terms offer no limit to set.
    std::optional<QString> termsStop() const;
    // The same held against what a surface draws now (`shown`), for the surface to say before its press; none
    // counts as nothing shown.
    std::optional<QString> termsStopAgainst(const std::optional<ShownPurchase>& shown) const;
    std::optional<QString> signingStopAgainst(const std::optional<ShownPurchase>& shown) const;
    // What the user saw when pressing to buy, as the surface drew it at the press (the buyer window's buy sheet, the
    // purchase sheet, the reorder window, a run taken up again), kept with the run the press started or waited on;
    // none when nothing was pressed, after the run is dropped or the account changed.
    std::optional<ShownPurchase> shownPurchase() const;
    // Kept by whatever the user pressed on, before the run starts; the run it starts keeps it.
    void setShownPurchase(const std::optional<ShownPurchase>& value);
    // A press on a surface that draws `drawn`: kept with the run that waits for the user now, else with the run the
    // press starts.
    void pressShown(const ShownPurchase& drawn);
    // Why this purchase can't ask Link now: another purchase of the account waits for the user there (Link takes one
    // at a time); none when nothing else waits.
    std::optional<QString> otherLinkSpendWaiting() const;

    const Dependencies& dependencies() const { return m_dependencies; }

protected:
    // Holds the current run for `account`'s sign-in: no wait of it goes on, the block says why and offers the sign-in.
    void holdForSignIn(const QString& account);

signals:
    void stateChanged();
    void intentChanged();
    void preparedChanged();
    void runMessageChanged();
    void checkoutOptionErrorChanged();
    void lastRunStepChanged();
    void executorCapOverrideChanged();
    void lastConfirmResponseChanged();
    void isPreparingCheckoutChanged();
    void isConfirmingOrderChanged();
    void isAwaitingLinkApprovalChanged();
    void linkApprovalURLChanged();
    void linkSetupURLChanged();
    void executorCapPresetChanged();
    void isRefreshingSelectionChanged();
    void linkOpenedInBrowserChanged();
    void useSavedAddressChanged();
    void preferShopPayChanged();
    void discountCodeChanged();
    void selectedProductCandidateIDChanged();
    void selectedMerchantDomainChanged();
    void currentRunIDChanged();
    void isSendingToPhoneChanged();
    void purchaseSigningEnrolledChanged();
    void purchaseSetupChanged();
    void isCheckingSetupChanged();
    // Another account, or nobody, is signed in now: whatever was pressed under the last one is dropped.
    void accountChanged();
    // After any of the above.
    void changed();

private:
    template <class T>
    void assign(T& member, const T& value, void (PurchaseBlockModel::*signal)());
    void applyPrepareReply(const std::optional<CommercePrepareResponse>& reply);
    // A reply to a call sent for another account than the signed-in one: every busy state of the block ends, with no
    // message, and the reply is not applied.
    bool endedByAccountChange(const AccountGuard& sentFor);
    // Whether a step reply belongs to the current run; one sent for another run is dropped with a log line, and
    // its busy state (`busy`, the `m_preparingFor` it was sent under) ends unless a later call took it over.
    bool isReplyForRun(const QString& runID, quint64 busy, const char* what);
    // Ends the set-up's wait for Link to connect, once per attempt: the completion's failure, or the failure text.
    void endLinkConnectWait(quint64 attempt, const std::optional<QString>& failure);
    void clearCheckoutOptions();
    void stepFirst(const QString& runID, const QJsonObject& body, bool openInBrowser, bool openKnownLinks,
                   bool executorAvailable);
    void applyPollAnswer(const CommerceRunConfirmResponse& reply);
    // The next ask about a run the servers didn't show, the `asks`th in a row, made only while the order watcher does
    // not ask about it; `follow` is the follow it belongs to.
    void askAboutUnseenRun(const QString& runID, quint64 follow, int asks);
    // What the ledger now says of the unseen run: its end, or that the servers show it again.
    void unseenRunKept(const QString& runID);
    void stopFollowingUnseenRun();
    // A reply whose blockers say it waits for the user's approval in Link.
    static bool waitsForLinkApproval(const QStringList& blockers);
    // The Link flow's reply guard: the model's run and the signed-in user are still these.
    bool isCurrentLinkSpend(const QString& runID, const QString& userID) const;
    // The approved run as the ledger keeps it across restarts, and its end without an order. Keeping answers whether
    // the record reached the disk (a model without a ledger keeps nothing and always may go on).
    std::expected<void, ExecutorOrderLedger::NotKept> keepApproval(const QString& runID, const PurchaseTerms& terms);
    // The approval kept for the run never went out: the servers turned this computer's key away. Its record is taken
    // back, as one that could not be kept is.
    void withdrawApproval(const QString& runID);
    void markAwaitingLink(const QString& runID, bool awaiting);
    // Hands how a run kept here ended, as this block shows it, to the order watcher; a run not kept is no concern of
    // the ledger's.
    void handOverEnd(const QString& runID, const ShownRunEnd& end);
    // The end the block shows for the run, in the ledger's words; none while it shows none.
    std::optional<ExecutorOrderRecord::State> shownEnd(const QString& runID) const;
    // The ledger changed: an end of the current run it keeps that the block doesn't show yet is shown, and one shown
    // is marked told.
    void keptRunChanged();
    // The client's sign-in state changed: an approved run is held while nobody is signed in and followed again, as
    // the ledger kept it, once the same account is back; another account's sign-in ends it here.
    void signInChanged();

    struct ExecutorApproval;
    // Whether `terms` may be signed now: they read, they are the purchase the user saw when pressing, the pending
    // terms have no stop, and they ask no more than the limit the user sees.
    bool mayMakeMandate(const PurchaseTerms& terms) const;
    bool pressKeptWith(const QString& runID) const;
    void keepPressWith(const QString& runID);
    void enrollForApproval(const std::shared_ptr<ExecutorApproval>& flow);
    void signForApproval(const std::shared_ptr<ExecutorApproval>& flow);
    void renewKeyForApproval(const std::shared_ptr<ExecutorApproval>& flow);

    Dependencies m_dependencies;

    const Suggestion m_suggestion;
    LoadState m_state = LoadState::loading();
    std::optional<CommerceIntent> m_intent;
    std::optional<CommercePrepareResponse> m_prepared;
    std::optional<QString> m_runMessage;
    std::optional<QString> m_checkoutOptionError;
    std::optional<CommerceRunStepResponse> m_lastRunStep;
    std::optional<QString> m_executorCapOverride;
    std::optional<CommerceRunConfirmResponse> m_lastConfirmResponse;
    bool m_isPreparingCheckout = false;
    quint64 m_preparingFor = 0; // counts the step calls that set the preparing state
    quint64 m_linkConnectAttempt = 0;
    TimerHandle m_linkConnectTimer;
    QMetaObject::Connection m_linkChildWatch;
    bool m_isConfirmingOrder = false;
    bool m_isAwaitingLinkApproval = false;
    // Who was signed in as the client last published, and the account an approved run waits for.
    std::optional<QString> m_signedInAs;
    std::optional<QString> m_heldForSignIn;
    std::optional<QUrl> m_linkApprovalURL;
    std::optional<QUrl> m_linkSetupURL;
    std::optional<qint64> m_executorCapPreset;
    bool m_isRefreshingSelection = false;
    bool m_linkOpenedInBrowser = false;
    bool m_useSavedAddress = false;
    bool m_preferShopPay = false;
    QString m_discountCode;
    QString m_selectedProductCandidateID;
    QString m_selectedMerchantDomain;
    std::optional<QString> m_currentRunID;
    bool m_isSendingToPhone = false;
    std::optional<bool> m_purchaseSigningEnrolled;
    std::optional<ExecutorSigning> m_executorSigningSeam;
    std::function<bool()> m_onScreen;
    std::optional<PurchaseSetupState> m_purchaseSetup;
    bool m_isCheckingSetup = false;
    std::function<void()> m_purchaseSetupResume;
    std::optional<PurchaseSetup> m_purchaseSetupSeam;
    std::optional<ShownPurchase> m_shownPurchase;
    // The run the press is kept with; none while it waits for the run it starts.
    std::optional<QString> m_shownPurchaseRun;
    bool m_tookAction = false;
    std::function<void()> m_onClose;
    // Another purchase's wait in Link as last told to the views.
    std::optional<QString> m_otherLinkWaitShown;
    // While the run is not seen: the ledger, where the order watcher keeps how it ended.
    QMetaObject::Connection m_unseenWatch;
    // Each follow of an unseen run gets a new number; an ask of an earlier one is dropped.
    quint64 m_unseenFollow = 0;
    // The ledger said the servers don't show the run: its clearing says they show it again.
    bool m_unseenMarked = false;
    // The run whose approval never went out, shown with its spending limit offered again.
    std::optional<QString> m_unsentShown;
};

} // namespace orvane
