/*
 * Carries a suggested purchase from an intent through a prepared sheet to a checkout run and its
 * first step, then opens the store, hands the link to the phone delivery or goes on to the agent's
 * purchase. Each stage needs the one before: the intent is set before prepare, the sheet decides
 * which options a run may carry, and the run's last step decides what may be signed. Replies come
 * later through callbacks that hold the model weakly and check that the account is still the one
 * they were sent for. The current run ID ties these together: changing the selection drops it, and
 * step replies for another run are ignored.
 */
#include "checkout/PurchaseBlockModel.h"

#include "actions/AppActions.h"

#include "agent/FeatureMigrationManager.h"
#include "agent/SafeURLOpener.h"
#include "buyer/ExecutorQueued.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/ExecutorOrderWatcher.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommercePrepareTracker.h"
#include "commerce/CommerceRun.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "config/Analytics.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "engine/Suggestion.h"
#include "foundation/text/EntryRule.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Scheduler.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "purchases/PurchaseReasonCopy.h"
#include "session/ApiLogger.h"
#include "session/JwtClaims.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

namespace orvane {

namespace {

const QString kSetUpFailed = QStringLiteral("Couldn't set up checkout right now.");
const QString kStillPreparing = QStringLiteral("Still preparing this purchase. Try again in a moment.");
const QString kDiscountCodeRefused = QStringLiteral("Enter one discount code of up to 64 characters, without commas.");
const QString kRunStartFailed = QStringLiteral("Couldn't start checkout.");
const QString kFirstStepFailed = QStringLiteral("Couldn't open the store's checkout.");
const QString kPrefillApplied = QStringLiteral(
    "Opens checkout with your details filled. Review before placing the order.");
const QString kAgentStartFailed = QStringLiteral("Couldn't start the shopping agent.");
const QString kCloudStartFailed = QStringLiteral("Couldn't start the cloud browser.");

// Counted in Unicode code points, not in QString's UTF-16 units: an emoji stored as a surrogate
// pair counts as one.
constexpr qsizetype kMaxDiscountCodeScalars = 64;
constexpr double kMeCardTimeoutSeconds = 0.5;

// An empty selection means that nothing was picked, and goes to prepareIntent as no value rather
// than as an empty ID.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A missing list and an empty one mean the same: nothing blocks.
bool hasBlockers(const std::optional<QStringList>& blockers)
{
    return blockers && !blockers->isEmpty();
}

bool offersCandidate(const std::optional<QList<CommerceCandidateOption>>& candidates, const QString& id)
{
    return candidates && std::ranges::any_of(*candidates, [&](const CommerceCandidateOption& c) { return c.id == id; });
}

// The sheet's own choice, else the held one while still offered, else the first candidate, else none.
QString chosenCandidate(const std::optional<QString>& named, const QString& held,
                        const std::optional<QList<CommerceCandidateOption>>& candidates)
{
    // A choice named by the sheet is taken without looking for it among the candidates. Otherwise,
    // with candidates "a" and "b", a held "b" stays, while a held "c" gives way to "a".
    if (named && !named->isEmpty())
        return *named;
    if (offersCandidate(candidates, held))
        return held;
    return candidates && !candidates->isEmpty() ? candidates->first().id : QString();
}

} // namespace

// Wires the block to the shared services of the running application. These are plain pointers to
// shared objects, which the block uses but doesn't own.
PurchaseBlockModel::Dependencies PurchaseBlockModel::Dependencies::live()
{
    Dependencies dependencies;
    dependencies.client = &EngineClient::shared();
    dependencies.prepareTracker = &CommercePrepareTracker::shared();
    // A function rather than a stored value, so each call sees the account of that moment; the
    // checks for a changed user rest on this.
    dependencies.signedInUserID = [] { return currentSessionAccount(); };
    dependencies.purchaseLinks = &PurchaseLinkDelivery::shared();
    dependencies.scheduler = Scheduler::live();
    dependencies.featureMigration = &FeatureMigrationManager::shared();
    dependencies.orders = &ExecutorOrderLedger::shared();
    // Total and currency can be missing from an order; they are passed on as empty strings.
    dependencies.tellStoreOrder = [](const QString& runID, const PurchaseTerms& terms,
                                     const CommerceRunStatusResponse::ExecutorOrder& order) {
        ExecutorOrderWatcher::shared().tellStoreOrder(
            runID, terms, {order.orderId, order.total.value_or(QString()), order.currency.value_or(QString())});
    };
    dependencies.showSignIn = [] {
        if (AppActions* delegate = AppActions::shared())
            delegate->showOnboarding();
    };
    return dependencies;
}

PurchaseBlockModel::PurchaseBlockModel(Suggestion suggestion, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_suggestion(std::move(suggestion))
{
    // "Send to my phone" follows whether a phone is in reach, an answer that comes in its own time.
    if (m_dependencies.purchaseLinks)
        connect(m_dependencies.purchaseLinks, &PurchaseLinkDelivery::Service::textingAvailabilityChanged, this,
                &PurchaseBlockModel::changed);
    // The last user ID counts only while the client is authenticated; otherwise the block starts
    // out as signed in by nobody.
    if (m_dependencies.client) {
        m_signedInAs = m_dependencies.client->isAuthenticated() ? m_dependencies.client->lastAuthUserID()
                                                                : std::nullopt;
        connect(m_dependencies.client, &EngineClient::changed, this, &PurchaseBlockModel::signInChanged);
    }
    // The current run's end as the ledger keeps it, and another purchase's wait in Link and its words, change with the
    // records: shown as soon as they do.
    if (m_dependencies.orders) {
        // Runs on each change of the ledger, but emits changed only when the text about the other
        // purchase's wait differs from the one shown, so unrelated records cause no redraw from
        // here.
        connect(m_dependencies.orders, &ExecutorOrderLedger::changed, this, [this] {
            keptRunChanged();
            std::optional<QString> waiting = otherLinkSpendWaiting();
            if (waiting == m_otherLinkWaitShown)
                return;
            m_otherLinkWaitShown = std::move(waiting);
            emit changed();
        });
    }
}

PurchaseBlockModel::~PurchaseBlockModel() = default;

// --- Intent, prepare and options ---

void PurchaseBlockModel::applySelection(const CommerceIntent& intent, const CommercePrepareResponse& prepared,
                                        const std::optional<QString>& candidateID, bool force)
{
    // Shows an intent and a prepared sheet that are already at hand, without a request. Only a
    // named candidate that differs from the sheet's own, or a forced one, leads to a new prepare.
    setIntent(intent);
    updateCheckoutOptions(prepared);
    setState(LoadState::ready());
    if (!candidateID || candidateID->isEmpty())
        return;
    if (!force && prepared.purchaseSheet.selectedProductCandidateId == candidateID)
        return;
    setSelectedProductCandidateID(*candidateID);
    // The held store belonged to the former candidate. Cleared, it is sent as no choice, which
    // leaves the store open for the new candidate.
    setSelectedMerchantDomain(QString());
    prepare();
}

// Creates the intent, then prepares it. The intent is kept before the second request, so it is
// still there for a later prepare if this one fails.
void PurchaseBlockModel::loadIntent()
{
    setState(LoadState::loading());
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    m_dependencies.client->createIntent(m_suggestion, [self, guard](std::optional<CommerceIntentResponse> reply) {
        if (!self || self->endedByAccountChange(guard))
            return;
        if (!reply) {
            self->setState(LoadState::failed(kSetUpFailed));
            return;
        }
        self->setIntent(reply->intent);
        // The guard of the first request is used again, so an account change during either of the
        // two requests ends the chain.
        self->m_dependencies.client->prepareIntent(reply->intent.id, false, std::nullopt, std::nullopt,
                                                   [self, guard](std::optional<CommercePrepareResponse> prepared) {
                                                       if (self && !self->endedByAccountChange(guard))
                                                           self->applyPrepareReply(prepared);
                                                   });
    });
}

// True only for a ready sheet with one of the two direct checkout links, outside fallback search.
// A sheet that doesn't say whether it needs confirmation passes; only an explicit yes refuses.
bool PurchaseBlockModel::offersCheckout() const
{
    if (!m_prepared || m_prepared->status != CommercePrepareResponse::kStatusReady)
        return false;
    const CommercePurchaseSheet& sheet = m_prepared->purchaseSheet;
    const QString linkType = sheet.checkoutLinkType.value_or(QString());
    return (linkType == CommercePurchaseSheet::kLinkShopifyCartPermalink
            || linkType == CommercePurchaseSheet::kLinkBigcommerceCheckoutUrl)
           && sheet.mode != CommercePurchaseSheet::kModeFallbackSearch && sheet.needsConfirmation != true;
}

// Narrower than offersCheckout: the saved address and Shop Pay are sent only with a cart
// permalink, whereas a discount code goes with either kind of link.
bool PurchaseBlockModel::usesCartPermalink() const
{
    return offersCheckout()
           && m_prepared->purchaseSheet.checkoutLinkType == CommercePurchaseSheet::kLinkShopifyCartPermalink;
}

void PurchaseBlockModel::clearCheckoutOptions()
{
    setUseSavedAddress(false);
    setPreferShopPay(false);
    setDiscountCode(QString());
    setCheckoutOptionError(std::nullopt);
}

// Takes over a new sheet and drops the options that no longer fit it. The order counts: the old
// store is compared before the new sheet replaces it, and offersCheckout and usesCartPermalink
// read the new sheet, so they come after.
void PurchaseBlockModel::updateCheckoutOptions(const CommercePrepareResponse& reply)
{
    // Address, payment and code choices were made for one store and don't carry over to another.
    if (m_prepared && m_prepared->purchaseSheet.merchantDomain != reply.purchaseSheet.merchantDomain)
        clearCheckoutOptions();
    // The sheet reads the reply's purchase sheet; of its picks only what a window keeps stays.
    setPrepared(reply.kept());
    setLastConfirmResponse(std::nullopt);
    if (!offersCheckout())
        clearCheckoutOptions();
    // A BigCommerce checkout link gets this far with its discount code kept and loses only the two
    // cart options.
    if (!usesCartPermalink()) {
        setUseSavedAddress(false);
        setPreferShopPay(false);
    }
    const CommercePurchaseSheet& sheet = reply.purchaseSheet;
    setSelectedProductCandidateID(
        chosenCandidate(sheet.selectedProductCandidateId, m_selectedProductCandidateID, sheet.productCandidates));
    setSelectedMerchantDomain(
        chosenCandidate(sheet.selectedMerchantDomain, m_selectedMerchantDomain, sheet.merchantCandidates));
    didUpdateCheckoutOptions(reply);
}

// Called last in updateCheckoutOptions, when the sheet and both selections are already in place;
// it does nothing here.
void PurchaseBlockModel::didUpdateCheckoutOptions(const CommercePrepareResponse&)
{
}

// Prepares the intent again for the selected candidate and store. It is refused while a
// confirmation has left the order unknown, because it drops the current run, and with it the means
// to learn how that order ended.
void PurchaseBlockModel::prepare()
{
    if (!m_intent || m_isRefreshingSelection || confirmLeftOrderUnknown())
        return;
    // Comes before any state is reset, so the hook still sees the former run and selection.
    willPrepare();
    setIsRefreshingSelection(true);
    // From here on, everything that belongs to the former run goes: a waiting setup and its resume
    // step, messages, the last step, the limit and the confirmation. Left in place, they would be
    // shown with, or act on, a selection they weren't made for.
    setPurchaseSetup(std::nullopt);
    m_purchaseSetupResume = nullptr;
    setRunMessage(std::nullopt);
    setCheckoutOptionError(std::nullopt);
    setLastRunStep(std::nullopt);
    setExecutorCapOverride(std::nullopt);
    setLastConfirmResponse(std::nullopt);
    dropCurrentRun();
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    m_dependencies.client->prepareIntent(m_intent->id, false, nonEmpty(m_selectedProductCandidateID),
                                         nonEmpty(m_selectedMerchantDomain),
                                         [self, guard](std::optional<CommercePrepareResponse> reply) {
                                             if (self && !self->endedByAccountChange(guard))
                                                 self->applyPrepareReply(reply);
                                         });
}

// Ends both the first load and a later prepare. On failure only the state changes and an earlier
// sheet stays held; on success the sheet is updated before the state turns ready, so ready never
// shows the old one.
void PurchaseBlockModel::applyPrepareReply(const std::optional<CommercePrepareResponse>& reply)
{
    setIsRefreshingSelection(false);
    if (!reply) {
        setState(LoadState::failed(kSetUpFailed));
        return;
    }
    updateCheckoutOptions(*reply);
    setState(LoadState::ready());
}

void PurchaseBlockModel::willPrepare()
{
}

// Makes a changed option count: a run was started with the former options, so it is dropped and
// the next checkout starts a new one. Nothing is requested here.
void PurchaseBlockModel::refreshSelection()
{
    setCheckoutOptionError(std::nullopt);
    setRunMessage(std::nullopt);
    // Shop Pay is kept only together with the saved address, so switching the address off switches
    // it off too.
    if (!m_useSavedAddress)
        setPreferShopPay(false);
    // The run stays while it is being prepared or confirmed, while its order is unknown and once
    // it has settled; dropping it then would lose a purchase that may be real.
    if (!m_currentRunID || m_isPreparingCheckout || m_isConfirmingOrder || confirmLeftOrderUnknown()
        || (m_lastConfirmResponse && m_lastConfirmResponse->settled))
        return;
    setPurchaseSetup(std::nullopt);
    m_purchaseSetupResume = nullptr;
    dropCurrentRun();
    setLastRunStep(std::nullopt);
    setExecutorCapOverride(std::nullopt);
    setLastConfirmResponse(std::nullopt);
}

// --- The checkout run ---

void PurchaseBlockModel::startCheckout(bool openInBrowser, bool openKnownLinks, const QString& completionIntent,
                                       bool executorAvailable, bool wantGoLink,
                                       const std::optional<QString>& expectedCandidateID,
                                       std::function<void()> onPreparedForAnotherPick)
{
    // Starts a run for the prepared intent and takes its first step. The checks down to the
    // discount code return before anything of the former run is reset, so a refused press leaves
    // that run as it was.
    if (!m_intent || m_isPreparingCheckout || m_isRefreshingSelection || confirmLeftOrderUnknown())
        return;
    // Counts the prepares under way per intent; an intent the tracker doesn't know reads as zero
    // and passes.
    if (m_dependencies.prepareTracker->counts().value(m_intent->id) != 0) {
        setRunMessage(kStillPreparing);
        return;
    }
    // A code typed for an earlier sheet is left out, not refused, when the present one offers no
    // direct checkout.
    const QString code = offersCheckout() ? trimmed(m_discountCode) : QString();
    // 64 characters pass and 65 are refused. "A,B" is refused however short, since the run is sent
    // a list with this text as its single code.
    if (!code.isEmpty() && (code.toUcs4().size() > kMaxDiscountCodeScalars || code.contains(u','))) {
        setCheckoutOptionError(kDiscountCodeRefused);
        return;
    }
    // The store reads the code as typed: a control character or an invisible one would make it another code.
    static const EntryRule codeRule{QStringLiteral("The discount code"), kMaxDiscountCodeScalars, false, true, false};
    if (const auto problem = entryProblem(code, codeRule)) {
        setCheckoutOptionError(*problem);
        return;
    }

    setCheckoutOptionError(std::nullopt);
    setPurchaseSetup(std::nullopt);
    m_purchaseSetupResume = nullptr;
    // Blocks a second start until a reply, a refusal or an account change clears it; it stays set
    // through the start request, the wait for the phone handles and the first step.
    setIsPreparingCheckout(true);
    setRunMessage(std::nullopt);
    setLastRunStep(std::nullopt);
    setExecutorCapOverride(std::nullopt);
    setLastConfirmResponse(std::nullopt);
    dropCurrentRun();
    setLinkOpenedInBrowser(false);
    setLinkApprovalURL(std::nullopt);
    setLinkSetupURL(std::nullopt);

    const bool cartPermalink = usesCartPermalink();
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    // Stays empty when the caller gave no hook. Otherwise it ends the busy state before calling
    // the hook, which could not start another checkout while the flag is set.
    std::function<void()> refused;
    if (onPreparedForAnotherPick) {
        refused = [self, hook = std::move(onPreparedForAnotherPick)] {
            if (!self)
                return;
            self->setIsPreparingCheckout(false);
            hook();
        };
    }
    m_dependencies.client->startCommerceRun(
        m_intent->id, cartPermalink && m_useSavedAddress, cartPermalink && m_preferShopPay,
        code.isEmpty() ? QStringList() : QStringList{code}, completionIntent, executorAvailable, expectedCandidateID,
        std::move(refused),
        [self, guard, openInBrowser, openKnownLinks, executorAvailable,
         wantGoLink](std::optional<CommerceRunResponse> reply) {
            if (!self || self->endedByAccountChange(guard))
                return;
            // The purchase shown at the press was meant for this run, which never came about, so
            // it is cleared along with the busy state.
            if (!reply) {
                self->setIsPreparingCheckout(false);
                self->setRunMessage(kRunStartFailed);
                self->setShownPurchase(std::nullopt);
                return;
            }
            const QString runID = reply->run.id;
            // The drop comes first because it clears the run ID. It spares a purchase shown for
            // the next run, which keepPressWith is then given together with the new ID.
            self->dropCurrentRun();
            self->setCurrentRunID(runID);
            self->keepPressWith(runID);
            PurchaseLinkDelivery::Service& links = *self->m_dependencies.purchaseLinks;
            // Without a phone to text, the first step goes out at once with the caller's wish for
            // a go link. With one, the link is always asked for, and the step waits for the user's
            // own handles or the timeout.
            if (!links.canText(self->m_dependencies.signedInUserID())) {
                self->stepFirst(runID, PurchaseLinkDelivery::requestFields(wantGoLink, {}), openInBrowser,
                                openKnownLinks, executorAvailable);
                return;
            }
            links.meCardHandles({}, kMeCardTimeoutSeconds,
                                [self, runID, openInBrowser, openKnownLinks,
                                 executorAvailable](const QStringList& handles) {
                                    if (self)
                                        self->stepFirst(runID, PurchaseLinkDelivery::requestFields(true, handles),
                                                        openInBrowser, openKnownLinks, executorAvailable);
                                });
        });
}

// Sends the run's first step and passes the reply to openStoreCheckout, unless the account or the
// current run changed in the meantime.
void PurchaseBlockModel::stepFirst(const QString& runID, const QJsonObject& body, bool openInBrowser,
                                   bool openKnownLinks, bool executorAvailable)
{
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    // Marks this call as the latest owner of the busy state, so a late reply for an old run can't
    // end the busy state of a newer call.
    const quint64 busy = ++m_preparingFor;
    m_dependencies.client->stepCommerceRun(
        runID, body,
        [self, guard, busy, runID, openInBrowser, openKnownLinks,
         executorAvailable](std::optional<CommerceRunStepResponse> step) {
            if (!self || self->endedByAccountChange(guard) || !self->isReplyForRun(runID, busy, "first step"))
                return;
            self->setIsPreparingCheckout(false);
            self->openStoreCheckout(step, runID, openInBrowser, openKnownLinks, executorAvailable);
        });
}

// Starts the agent for a run whose last step offers it, either a cloud browser start or a cart
// start; after other steps the press does nothing.
void PurchaseBlockModel::startExecutor()
{
    const QString stepKey = m_lastRunStep ? m_lastRunStep->stepKey : QString();
    if (!m_currentRunID || m_isPreparingCheckout
        || (stepKey != CommerceRunStep::kCloudStart && stepKey != CommerceRunStep::kCartStart))
        return;
    m_tookAction = true;
    setIsPreparingCheckout(true);
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    const quint64 busy = ++m_preparingFor;
    const QString runID = *m_currentRunID;
    m_dependencies.client->stepCommerceRun(
        runID, QJsonObject{{QStringLiteral("start_executor"), true}},
        [self, guard, busy, runID, stepKey](std::optional<CommerceRunStepResponse> reply) {
            if (!self || self->endedByAccountChange(guard) || !self->isReplyForRun(runID, busy, "executor start"))
                return;
            self->setIsPreparingCheckout(false);
            if (!reply) {
                // Uses the step key from the time of the press, as the last step may have changed
                // since then.
                self->setRunMessage(stepKey == CommerceRunStep::kCartStart ? kAgentStartFailed : kCloudStartFailed);
                return;
            }
            self->setLastRunStep(reply);
            // Only a blocked start replaces the message; otherwise the earlier one stays and the
            // new step speaks for itself.
            if (hasBlockers(reply->blockers))
                self->setRunMessage(reply->message);
        });
}

// Acts on the first step, and the first case that fits wins: no step, an order already placed, a
// purchase waiting for its terms, and only then the store's page. The first three return without
// opening or delivering a link.
void PurchaseBlockModel::openStoreCheckout(const std::optional<CommerceRunStepResponse>& step, const QString& runID,
                                           bool openInBrowser, bool openKnownLinks, bool executorAvailable)
{
    if (!step) {
        setRunMessage(kFirstStepFailed);
        return;
    }
    // Must come before the checks below, because pendingSigningTerms reads the terms from the last
    // step.
    setLastRunStep(step);
    refreshSigningEnrollment();

    if (step->state == CommerceRunState::kOrderPlaced) {
        applyConfirmResponse(reconciledConfirmResponse(RunReconciliation::placed(), step->runId));
        return;
    }

    if (executorAvailable && pendingSigningTerms() && isCurrentRun(runID)) {
        // The preset is applied first, since both the test below and buyWithLink depend on the
        // limit it sets.
        applyCapPreset();
        setRunMessage(step->message);
        // Only a purchase that showed its limit goes on by itself; otherwise the card shows it and waits for a press.
        if (m_executorCapPreset)
            buyWithLink();
        return;
    }

    // Blockers outrank the prefill note, so a checkout that can't go on is never announced as
    // ready for review.
    if (hasBlockers(step->blockers))
        setRunMessage(PurchaseReasonCopy::copy(*step->blockers));
    else if (step->prefillApplied == true)
        setRunMessage(kPrefillApplied);
    else
        setRunMessage(step->message);

    bool opened = false;
    const QString mechanism = step->mechanism.value_or(QString());
    // With openKnownLinks alone, only checkout and product links are opened; openInBrowser also
    // opens other kinds. A protocol checkout is opened under neither.
    const bool known = mechanism == CommerceRunMechanism::kCheckoutLink
                       || mechanism == CommerceRunMechanism::kProductLink;
    if (step->openUrl && mechanism != CommerceRunMechanism::kProtocolCheckout
        && (openInBrowser || (openKnownLinks && known))) {
        // Parsed only as a check: a malformed or empty address is not passed on, and the opener
        // gets the original text.
        const QUrl url(*step->openUrl, QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            opened = SafeURLOpener::open(*step->openUrl);
    }
    // Says whether the opener really opened the page, not whether it was asked to. The delivery is
    // told the same, and runs even when nothing was opened.
    setLinkOpenedInBrowser(opened);
    m_dependencies.purchaseLinks->deliver(*step, phoneItemLine(), opened, m_suggestion.id);
}

// An empty string stands for no sheet as well as for a sheet without a payment summary.
QString PurchaseBlockModel::paymentRailProvider() const
{
    if (!m_prepared || !m_prepared->paymentRailSummary)
        return QString();
    return m_prepared->paymentRailSummary->provider;
}

// --- The store itself ---

std::optional<QUrl> PurchaseBlockModel::storePageURL() const
{
    // Candidates in order of preference: the link of the run's last step, then the sheet's search
    // page; storeURL adds the store's own front page last.
    const std::optional<QString> stepLink = m_lastRunStep ? m_lastRunStep->openUrl : std::nullopt;
    const std::optional<QString> search = m_prepared ? m_prepared->purchaseSheet.openSearchUrl : std::nullopt;
    const QString domain = m_prepared ? m_prepared->purchaseSheet.merchantDomain : QString();
    return storeURL({stepLink, std::nullopt, search}, domain);
}

std::optional<QUrl> PurchaseBlockModel::storeURL(const QList<std::optional<QString>>& candidates,
                                                 const QString& merchantDomain)
{
    const QString domain = storeSite(merchantDomain);
    // A store named only by a suffix many sites share has no page of its own to open.
    if (domain.isEmpty() && !trimmed(merchantDomain).isEmpty())
        return std::nullopt;
    QList<std::optional<QString>> all = candidates;
    if (!domain.isEmpty())
        all.append(QStringLiteral("https://") + domain);
    for (const std::optional<QString>& candidate : all) {
        if (!candidate || candidate->isEmpty())
            continue;
        const QUrl url(*candidate, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"mailto"))
            continue;
        if (domain.isEmpty() || onStoreSite(url.host(), domain))
            return url;
    }
    return std::nullopt;
}

// Opening the store counts as an action of the user, so the block is marked here as well as the
// event sent.
void PurchaseBlockModel::logMerchantOpened(const QString& kind)
{
    m_tookAction = true;
    captureAnalyticsEvent(QStringLiteral("commerce_merchant_opened"),
                          {{QStringLiteral("card_id"), m_suggestion.id}, {QStringLiteral("kind"), kind}});
}

// --- Shared with the confirmation and signing flows ---

bool PurchaseBlockModel::isUserMidPurchase() const
{
    // Counts a setup, a confirmation, a wait in Link and a purchase that could be approved now. A
    // checkout that is merely being prepared doesn't count.
    return m_purchaseSetup || m_isCheckingSetup || m_isConfirmingOrder || m_isAwaitingLinkApproval
           || pendingSigningTerms() || canRequestLinkSpend();
}

// Terms count only while the last step is both waiting for the user and ready for the agent. They
// can still be missing then, so callers test the result; once the last step is cleared they are
// gone too.
std::optional<PurchaseTerms> PurchaseBlockModel::pendingSigningTerms() const
{
    if (!m_lastRunStep || m_lastRunStep->state != CommerceRunState::kWaitingForUser
        || m_lastRunStep->stepKey != CommerceRunStep::kExecutorReady)
        return std::nullopt;
    return m_lastRunStep->signingTerms;
}

// Without a current run this is false for any ID, even an empty one, because an unset optional
// never equals a value.
bool PurchaseBlockModel::isCurrentRun(const QString& runID) const
{
    return m_currentRunID == runID;
}

// Replies call this first and stop when it returns true. It also clears the busy flags, since the
// reply that would have cleared them is being dropped.
bool PurchaseBlockModel::endedByAccountChange(const AccountGuard& sentFor)
{
    if (sentFor.holds())
        return false;
    // Nothing failed: the user changed account. Every wait of the block ends, without a message.
    setIsPreparingCheckout(false);
    setIsRefreshingSelection(false);
    setIsSendingToPhone(false);
    setIsCheckingSetup(false);
    setIsConfirmingOrder(false);
    setIsAwaitingLinkApproval(false);
    setShownPurchase(std::nullopt);
    // A first load can't finish for the former user, so it ends as failed with an empty text; a
    // sheet that is already ready keeps its state.
    if (m_state == LoadState::loading())
        setState(LoadState::failed(QString()));
    // A purchase held for the sign-in keeps saying why.
    if (!m_heldForSignIn)
        setRunMessage(std::nullopt);
    return true;
}

// Tells whether a step reply still belongs to the current run; a reply for another run is logged
// and must be dropped by the caller.
bool PurchaseBlockModel::isReplyForRun(const QString& runID, quint64 busy, const char* what)
{
    if (isCurrentRun(runID))
        return true;
    qCInfo(apiLogger).noquote()
        << QStringLiteral("Dropped the %1 reply of run %2: another run is current").arg(QLatin1String(what), runID);
    // Its busy state ends unless a later call took it over.
    if (busy == m_preparingFor)
        setIsPreparingCheckout(false);
    return false;
}

// Lets go of the run on this side only; nothing is sent to the engine. With the ID cleared, later
// replies for the run fail isCurrentRun, so the flags they would have ended are cleared here.
void PurchaseBlockModel::dropCurrentRun()
{
    // The press of a run goes with it; one made for the next run stays.
    if (m_shownPurchaseRun)
        setShownPurchase(std::nullopt);
    setCurrentRunID(std::nullopt);
    setIsConfirmingOrder(false);
    setIsAwaitingLinkApproval(false);
    setLinkApprovalURL(std::nullopt);
}

ExecutorSigning PurchaseBlockModel::executorSigning() const
{
    // A signing object set on the model takes the place of the live one, which is otherwise asked
    // for anew at each call.
    return m_executorSigningSeam ? *m_executorSigningSeam : ExecutorSigning::live();
}

} // namespace orvane
