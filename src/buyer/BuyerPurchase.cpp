/*
 * Drives the purchase of one pick: it works out the route, opens the store's page or starts a
 * checkout, and turns what the purchase block reports into state a view can show. A start goes
 * through press or openStorePage, which fix the purchase as the user saw it and hand the work to
 * the block. The block's queued change signal brings control back to blockChanged, which retries,
 * follows runs and logs an order. The route is computed anew on each call from the override, the
 * pick and the block. Replies that may come late hold this object through a QPointer, and an
 * account change drops the held press.
 */
#include "buyer/BuyerPurchase.h"

#include "agent/SafeURLOpener.h"
#include "buyer/BuyerURL.h"
#include "buyer/ExecutorQueued.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareTracker.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "foundation/text/RegistrableDomain.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Clock.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "purchases/PurchaseReasonCopy.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace orvane {

namespace {

Q_LOGGING_CATEGORY(lcBuyer, "com.orvane.Buyer")

using Mechanism = CommerceRouteMechanism;

const QString kStorePageFailed = QStringLiteral("Couldn’t open the store’s page.");
const QString kColourGone = QStringLiteral("That colour is gone; pick another.");
const QString kItemGone = QStringLiteral("This one isn’t available now; pick another.");
const QString kPushFailed = QStringLiteral("Couldn’t reach your iPhone. Scan the code instead.");
const QString kPushSent = QStringLiteral("Sent to your iPhone. Tap the notification to pay.");
const QString kPushNobody = QStringLiteral("No iPhone with Nembry notifications got it. Scan the code instead.");
const QString kSending = QStringLiteral("Sending…");

// None and an empty text count alike, so a reply with an empty mechanism falls back just like one
// that omits it.
bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// The part of a candidate id before its first "@" (the product without its variant); none without one.
std::optional<QString> productPart(const QString& candidateID)
{
    // "p1@red" gives "p1", and an id with no "@" comes back whole. Empty parts are skipped, so an
    // empty id leaves no parts and gives none.
    const QStringList parts = candidateID.split(u'@', Qt::SkipEmptyParts);
    return parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.first());
}

} // namespace

// Takes the block over: release gives up the unique_ptr and setParent makes this object the Qt
// owner, which deletes the block with its children. The block must not be null, since it is used
// at once; a missing clock falls back to the live one.
BuyerPurchase::BuyerPurchase(CommerceBuyerPick pick, std::unique_ptr<PurchaseBlockModel> block,
                             std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , m_pick(std::move(pick))
    , m_block(block.release())
    , m_clock(clock ? std::move(clock) : Clock::live())
{
    m_block->setParent(this);
    m_now = m_clock->now();
    m_scheduler = m_block->dependencies().scheduler ? m_block->dependencies().scheduler : Scheduler::live();
    // The closure holds the client as it is now, and neither this object nor the block.
    pushReadyToPay = [client = m_block->dependencies().client](const QString& runID,
                                                               std::function<void(std::optional<qint64>)> done) {
        client->pushReadyToPay(runID, std::move(done));
    };
    // Queued: the handler reads the block's new values, and a purchase that is gone takes no more events.
    m_watch = connect(m_block, &PurchaseBlockModel::changed, this, &BuyerPurchase::blockChanged, Qt::QueuedConnection);
    // Direct, unlike the connection above: the press and the pending retry are gone before the
    // signal returns, so a blockChanged still waiting in the queue can't restart a checkout with
    // them.
    connect(m_block, &PurchaseBlockModel::accountChanged, this, &BuyerPurchase::dropPress);
}

BuyerPurchase::~BuyerPurchase()
{
    // The block is a child, so ~QObject deletes it only after this class's own members are gone.
    // The signal, the poller and the ticker are cut off first, while those members still exist.
    disconnect(m_watch);
    m_poller.cancel();
    m_ticker.cancel();
}

template <class T>
void BuyerPurchase::assign(T& member, const T& value, void (BuyerPurchase::*signal)())
{
    // An equal value emits nothing, so the setters can be called freely and a view redraws only on
    // a real change.
    if (member == value)
        return;
    // Stored before either signal goes out, so a slot reads the new value.
    member = value;
    emit(this->*signal)();
    emit changed();
}

void BuyerPurchase::setOverride(const std::optional<QString>& value)
{
    assign(m_override, value, &BuyerPurchase::overrideChanged);
}
void BuyerPurchase::setOtherOpen(bool value)
{
    assign(m_otherOpen, value, &BuyerPurchase::otherOpenChanged);
}
void BuyerPurchase::setLinkOpened(const std::optional<QString>& value)
{
    assign(m_linkOpened, value, &BuyerPurchase::linkOpenedChanged);
}
void BuyerPurchase::setSteps(const QList<ExecutorProgressStep>& value)
{
    assign(m_steps, value, &BuyerPurchase::stepsChanged);
}
void BuyerPurchase::setNow(const QDateTime& value)
{
    assign(m_now, value, &BuyerPurchase::nowChanged);
}
void BuyerPurchase::setOrder(const std::optional<CommerceRunStatusResponse::ExecutorOrder>& value)
{
    assign(m_order, value, &BuyerPurchase::orderChanged);
}
void BuyerPurchase::setGoneMessage(const std::optional<QString>& value)
{
    assign(m_goneMessage, value, &BuyerPurchase::goneMessageChanged);
}
void BuyerPurchase::setOrderMayExist(bool value)
{
    assign(m_orderMayExist, value, &BuyerPurchase::orderMayExistChanged);
}
void BuyerPurchase::setAwaitingLatestPrice(bool value)
{
    assign(m_awaitingLatestPrice, value, &BuyerPurchase::awaitingLatestPriceChanged);
}
void BuyerPurchase::setPhoneMessage(const std::optional<QString>& value)
{
    assign(m_phoneMessage, value, &BuyerPurchase::phoneMessageChanged);
}
void BuyerPurchase::setIsSendingToIPhone(bool value)
{
    assign(m_isSendingToIPhone, value, &BuyerPurchase::isSendingToIPhoneChanged);
}
void BuyerPurchase::setServerUnreachable(bool value)
{
    assign(m_serverUnreachable, value, &BuyerPurchase::serverUnreachableChanged);
}
void BuyerPurchase::setRepliesFailing(bool value)
{
    assign(m_repliesFailing, value, &BuyerPurchase::repliesFailingChanged);
}
void BuyerPurchase::setRunNotSeen(bool value)
{
    assign(m_runNotSeen, value, &BuyerPurchase::runNotSeenChanged);
}
void BuyerPurchase::setTabNote(const std::optional<QString>& value)
{
    assign(m_tabNote, value, &BuyerPurchase::tabNoteChanged);
}

// --- Computed ---

bool BuyerPurchase::isExecutorMechanism(const QString& mechanism)
{
    return mechanism == Mechanism::kLocalExecutor || mechanism == Mechanism::kCloudExecutor;
}

// The first source that has a mechanism wins: the route the user chose, the pick's own route, the
// payment rail of the prepared checkout, then a plain product link. A chosen route therefore
// survives a new prepare that reports another one.
QString BuyerPurchase::mechanism() const
{
    if (m_override)
        return *m_override;
    if (m_pick.route && m_pick.route->mechanism)
        return *m_pick.route->mechanism;
    const auto& prepared = m_block->prepared();
    if (prepared && prepared->paymentRailSummary && prepared->paymentRailSummary->mechanism)
        return *prepared->paymentRailSummary->mechanism;
    return Mechanism::kProductLink;
}

// The last run step wins over the route asked for, so a run that the server moved elsewhere is
// judged by where it is now.
QString BuyerPurchase::effectiveMechanism() const
{
    const auto& step = m_block->lastRunStep();
    return step && nonEmpty(step->mechanism) ? *step->mechanism : mechanism();
}

// Looks in the last run step first, then in the pick's entry for the current mechanism. If the
// route is a checkout link and the user chose the local executor, the outcome comes from the local
// executor's alternative and not from the route itself. Empty when no entry matches.
QString BuyerPurchase::effectiveOutcome() const
{
    const auto& step = m_block->lastRunStep();
    if (step && nonEmpty(step->outcome))
        return *step->outcome;
    const QString current = mechanism();
    if (m_pick.route && m_pick.route->mechanism == current)
        return m_pick.route->outcome.value_or(QString());
    if (m_pick.route && m_pick.route->alternatives) {
        for (const CommerceBuyerRouteOption& option : *m_pick.route->alternatives) {
            if (option.mechanism == current)
                return option.outcome.value_or(QString());
        }
    }
    return QString();
}

// The route code that stageTitle takes: 2 for the cloud executor, 1 for a local executor that
// fills the cart, 0 for everything else, including a local executor with another outcome.
int BuyerPurchase::executorRoute() const
{
    const QString effective = effectiveMechanism();
    if (effective == Mechanism::kCloudExecutor)
        return 2;
    if (effective == Mechanism::kLocalExecutor && effectiveOutcome() == CommerceRouteOutcome::kAddToCart)
        return 1;
    return 0;
}

QString BuyerPurchase::storeLabel() const
{
    // The one store the window draws: the pick's host as it reads (a look-alike in ACE form), else the merchant's name;
    // never a domain only the server's reply names.
    const ShownPurchase shown = shownPurchase();
    if (const QString site = storeSite(shown.store); !site.isEmpty())
        return shownHost(site);
    // A store named by no site of its own is drawn as it came, as the Store row draws it.
    if (const QString store = trimmed(shown.store); !store.isEmpty())
        return store;
    // The result can still be empty, so callers that build a sentence have to allow for that.
    return trimmed(shown.merchantName);
}

// Only the two link routes can carry a disclosure; the executor routes give none.
std::optional<QString> BuyerPurchase::affiliateDisclosure() const
{
    const QString current = mechanism();
    if (current != Mechanism::kProductLink && current != Mechanism::kCheckoutLink)
        return std::nullopt;
    const auto& step = m_block->lastRunStep();
    // Presence decides here: an empty disclosure in the step means there is none, and the
    // product's own text is not used in its place.
    if (step && step->affiliateDisclosure)
        return step->affiliateDisclosure->isEmpty() ? std::nullopt : step->affiliateDisclosure;
    if (m_pick.product && nonEmpty(m_pick.product->affiliateDisclosure))
        return m_pick.product->affiliateDisclosure;
    return std::nullopt;
}

QList<CommerceBuyerRouteOption> BuyerPurchase::routeOptions() const
{
    if (!m_pick.route)
        return {};
    const CommerceBuyerPickRoute& route = *m_pick.route;
    const QString current = mechanism();
    QList<CommerceBuyerRouteOption> options = route.alternatives.value_or(QList<CommerceBuyerRouteOption>());
    // The pick's own route is offered again once the user has left it. With route A and
    // alternatives B and C, choosing B gives A and C: A is put in front here and B is filtered out
    // below.
    if (route.mechanism && *route.mechanism != current)
        options.prepend(CommerceBuyerRouteOption{route.mechanism, route.outcome, route.reason});
    options.removeIf([&](const CommerceBuyerRouteOption& option) {
        return !nonEmpty(option.mechanism) || *option.mechanism == current;
    });
    return options;
}

// The current mechanism comes first, then the pick's own, then the alternatives. Repeats are kept;
// payChoice only takes the first executor and tests for membership, so they make no difference
// there.
QStringList BuyerPurchase::routeMechanisms() const
{
    QStringList out{mechanism()};
    if (m_pick.route) {
        if (m_pick.route->mechanism)
            out << *m_pick.route->mechanism;
        for (const CommerceBuyerRouteOption& option :
             m_pick.route->alternatives.value_or(QList<CommerceBuyerRouteOption>())) {
            if (option.mechanism)
                out << *option.mechanism;
        }
    }
    return out;
}

// Pairs an executor with a link route, executor first; empty when the pick has no executor route.
// A current mechanism that is an executor is found first, as it heads the list.
QStringList BuyerPurchase::payChoice() const
{
    const QStringList mechanisms = routeMechanisms();
    const auto executor = std::ranges::find_if(mechanisms, &BuyerPurchase::isExecutorMechanism);
    if (executor == mechanisms.end())
        return {};
    // The product link is the fallback even when the pick doesn't list it.
    return {*executor, mechanisms.contains(Mechanism::kCheckoutLink) ? QString(Mechanism::kCheckoutLink)
                                                                     : QString(Mechanism::kProductLink)};
}

PurchaseBlockProgress::Stage BuyerPurchase::progressStage() const
{
    return PurchaseBlockProgress::stageTitle(m_steps, executorRoute(), storeLabel(), m_order, approvedSpend());
}

// A run has ended only once its progress shows a stop. An order placed, a cart filled or the
// payment page reached counts as success, and a stop that only carries a message or a reason
// counts as stopped. isBusy and canRetry both rest on this.
BuyerPurchase::RunEnd BuyerPurchase::runEnd() const
{
    const std::optional<PurchaseBlockProgress::StopOutcome> stop = progressStage().stop;
    if (!stop)
        return RunEnd::none;
    using Kind = PurchaseBlockProgress::StopOutcome::Kind;
    switch (stop->kind) {
    case Kind::orderPlaced:
    case Kind::atPayment:
    case Kind::inCart:
        return RunEnd::success;
    case Kind::message:
    case Kind::reason:
        break;
    }
    return RunEnd::stopped;
}

bool BuyerPurchase::executorIsQueued() const
{
    // No answer from executorQueued counts as not queued.
    return executorQueued(m_block->lastConfirmResponse()).value_or(false);
}

bool BuyerPurchase::confirmSettled() const
{
    return m_block->lastConfirmResponse() && m_block->lastConfirmResponse()->settled;
}

std::optional<QString> BuyerPurchase::intentID() const
{
    return m_block->intent() ? std::optional<QString>(m_block->intent()->id) : std::nullopt;
}

// A followed or queued run is busy until its steps show a stop. After that, a confirm under way,
// an order whose fate is unknown or a prepare still keeps this true, and openStorePage then
// refuses to start another checkout.
bool BuyerPurchase::isBusy() const
{
    if ((m_pollingRunID || executorIsQueued()) && runEnd() == RunEnd::none)
        return true;
    return m_block->isConfirmingOrder() || m_block->confirmLeftOrderUnknown() || m_block->isPreparingCheckout();
}

// True when the last step starts either executor and nothing blocks it; a missing blocker list
// counts as an empty one.
bool BuyerPurchase::awaitsExecutorStart() const
{
    const auto& step = m_block->lastRunStep();
    return step && (step->stepKey == CommerceRunStep::kCloudStart || step->stepKey == CommerceRunStep::kCartStart)
           && step->blockers.value_or(QStringList()).isEmpty();
}

bool BuyerPurchase::canRetry() const
{
    if (!isExecutorMechanism(effectiveMechanism()))
        return false;
    // Whatever may already have led to an order rules a retry out, since a second run could pay
    // twice.
    if (m_orderMayExist || m_block->confirmLeftOrderUnknown() || confirmSettled())
        return false;
    if (m_block->isConfirmingOrder() || m_block->isPreparingCheckout() || m_block->isAwaitingLinkApproval())
        return false;
    // With no run followed or queued, the blockers decide. Those of the confirm response are used
    // whenever there is one, even if its list is empty, and the step's only otherwise. An empty
    // list gives no retry, as nothing then shows that the order failed.
    if (!m_pollingRunID && !executorIsQueued()) {
        QStringList blockers;
        if (m_block->lastConfirmResponse())
            blockers = m_block->lastConfirmResponse()->blockers;
        else if (m_block->lastRunStep())
            blockers = m_block->lastRunStep()->blockers.value_or(QStringList());
        return !blockers.isEmpty() && PurchaseReasonCopy::orderSurelyNotPlaced(blockers);
    }
    // A followed or queued run can be retried only after it stopped short, not while it goes on or
    // after it succeeded.
    return runEnd() == RunEnd::stopped;
}

std::optional<QString> BuyerPurchase::runOpenURL() const
{
    const auto& step = m_block->lastRunStep();
    if (!step || !step->goLink)
        return std::nullopt;
    // The scheme as the text spells it: "HTTPS:" would pass a parsed URL, which lower-cases it.
    const QUrl url(*step->goLink, QUrl::StrictMode);
    if (!url.isValid() || SafeURLOpener::schemeAsWritten(*step->goLink) != u"https")
        return std::nullopt;
    return step->goLink;
}

bool BuyerPurchase::canSendToIPhone() const
{
    const auto& step = m_block->lastRunStep();
    // runOpenURL is none without a step, so the short circuit keeps a missing step from being
    // read. A missing push flag counts as no.
    return runOpenURL() && step->phonePushAvailable.value_or(false);
}

// --- Operations ---

void BuyerPurchase::say(const QString& line) const
{
    // The log hook is optional; without one the line is dropped.
    if (log)
        log(line);
}

void BuyerPurchase::openStorePage(bool retry)
{
    // Taken out at once, so the drawn purchase serves this call alone. Even an early return leaves
    // nothing behind for a later start to mistake for its own.
    const std::optional<ShownPurchase> drawn = std::exchange(m_drawnAtPress, std::nullopt);
    const QString current = mechanism();
    const bool productLink = current == Mechanism::kProductLink;
    // A second run could mean a second payment; the view hides the button then, but nothing else stops it.
    if (!productLink && (m_orderMayExist || isBusy() || confirmSettled())) {
        qCInfo(lcBuyer) << "Not starting another checkout: a run is under way or an order may exist";
        return;
    }
    // The purchase and the limit as the user saw them when pressing, before anything here changes what they are
    // computed from: as the buy sheet drew them, else as the window draws them now. A retry is the same press.
    if (!retry || !m_pressed) {
        m_pressed = drawn.value_or(shownPurchase());
        m_pressedWasDrawn = drawn.has_value();
    }
    const ShownPurchase shown = *m_pressed;
    // Only a press on a surface that drew the purchase and its limit signs by itself; any other start (the progress
    // strip's "Try again") asks on the card, which draws every line, before anything is signed.
    const std::optional<qint64> shownLimit = m_pressedWasDrawn ? spendingLimit(shown) : std::nullopt;
    // One automatic retry is granted per press. Only a fresh start clears the flag, so a retry
    // that again meets another pick ends in waiting for the latest price and doesn't loop.
    if (!retry)
        m_wrongPickRetried = false;
    setAwaitingLatestPrice(false);
    setLinkOpened(std::nullopt);
    setPhoneMessage(std::nullopt);

    if (!productLink) {
        // While the pick is known to be gone, a checkout only repeats the message. A product link
        // skips this check and can still open the page.
        if (m_goneMessage) {
            m_block->setRunMessage(m_goneMessage);
            return;
        }
        // Without a hook the start goes on; a hook that returns false ends it before the latest
        // prepare is taken in.
        if (ensureCurrent && !ensureCurrent())
            return;
        applyLatestPrepare();
    }
    m_block->setTookAction(true);
    // Whatever the run asks this computer to sign is held against this.
    if (!productLink)
        m_block->setShownPurchase(shown);

    if (productLink) {
        std::optional<QString> address;
        if (m_pick.product)
            address = m_pick.product->openUrl ? m_pick.product->openUrl : m_pick.product->url;
        // The block's store page is used only when the product has neither an openUrl nor a url; a
        // present openUrl wins over url.
        if (!address) {
            if (const std::optional<QUrl> page = m_block->storePageURL())
                address = page->toString();
        }
        // Only a store's https page: a "mailto:" from a scraped page would go to the mail client.
        const bool opened = address && storeLinkURL(*address) && SafeURLOpener::open(*address);
        // A missing address, one that is no store link and a failed open all end here, before
        // anything is logged as opened.
        if (!opened) {
            m_block->setRunMessage(kStorePageFailed);
            return;
        }
        m_block->logMerchantOpened(Mechanism::kProductLink);
        const QString store = storeLabel();
        // A store "shop.example" gives "shop.example page opened in your browser."; an empty label
        // gives "The product page opened in your browser."
        setLinkOpened((store.isEmpty() ? QStringLiteral("The product") : store)
                      + QStringLiteral(" page opened in your browser."));
        say(QStringLiteral("Opened ") + store);
        return;
    }

    // A mechanism that matches none of the branches below reaches startCheckout with exactly these
    // values.
    bool openInBrowser = false;
    bool openKnownLinks = true;
    QString completionIntent = QStringLiteral("link");
    bool executorAvailable = false;
    bool wantGoLink = false;
    if (current == Mechanism::kCheckoutLink) {
        // Both preferences are set just for a cart permalink; for other checkout links the block
        // keeps what it has.
        if (m_block->usesCartPermalink()) {
            m_block->setUseSavedAddress(true);
            m_block->setPreferShopPay(true);
        }
        openInBrowser = true;
        openKnownLinks = false;
        wantGoLink = true;
    } else if (current == Mechanism::kLocalExecutor) {
        completionIntent = QStringLiteral("complete");
        executorAvailable = true;
        // The limit on screen is the limit, moved or not: the store's total is held against it and nothing above it
        // is signed. Without one shown, the block asks before it signs anything.
        m_block->setExecutorCapPreset(shownLimit);
    } else if (current == Mechanism::kCloudExecutor) {
        // Completes the order like the local executor, but executorAvailable stays false and no
        // cap is preset on this path.
        completionIntent = QStringLiteral("complete");
    }
    // The callback may come after this object is gone; the pointer is null then and the call is
    // dropped.
    QPointer<BuyerPurchase> self(this);
    m_block->startCheckout(openInBrowser, openKnownLinks, completionIntent, executorAvailable, wantGoLink,
                           m_pick.candidateId, [self] {
                               if (self)
                                   self->preparedForAnotherPick();
                           });
}

// Forgets all that hangs on the press, the pending retry included, so a purchase shown under one
// account is not carried into the next.
void BuyerPurchase::dropPress()
{
    m_pressed.reset();
    m_pressedWasDrawn = false;
    m_drawnAtPress.reset();
    m_retryAfterPrepare = false;
    // The signals go out only if there was a price to drop.
    if (std::exchange(m_storePrice, std::nullopt)) {
        emit storePriceChanged();
        emit changed();
    }
}

// For a surface that drew the purchase itself. openStorePage takes the value out again and marks
// the press as drawn, which is what lets the limit on that surface become the executor's cap.
void BuyerPurchase::press(const ShownPurchase& drawn)
{
    m_drawnAtPress = drawn;
    openStorePage(false);
}

// The first time after a press, and only with a candidate id, this prepares again and leaves the
// restart to blockChanged once the prepare has landed. Otherwise it only reports that the latest
// price is awaited.
void BuyerPurchase::preparedForAnotherPick()
{
    if (!m_wrongPickRetried && nonEmpty(m_pick.candidateId)) {
        m_wrongPickRetried = true;
        m_retryAfterPrepare = true;
        prepareForPick();
        return;
    }
    setAwaitingLatestPrice(true);
}

// Does nothing for a pick that is gone or has no candidate id, during a selection refresh, or
// while it is unknown whether an order was placed.
void BuyerPurchase::prepareForPick()
{
    if (m_goneMessage || !nonEmpty(m_pick.candidateId) || m_block->isRefreshingSelection()
        || m_block->confirmLeftOrderUnknown())
        return;
    m_block->setSelectedProductCandidateID(*m_pick.candidateId);
    m_block->setSelectedMerchantDomain(QString());
    // The number of prepares landed so far, 0 if none. It has to be read before the prepare below
    // goes out: checkOwnPrepare accepts only one more than this, so 4 noted here needs exactly 5
    // later.
    if (const std::optional<QString> intent = intentID())
        m_ownPrepareSentAt = m_block->dependencies().prepareTracker->landings().value(*intent, 0);
    m_block->prepare();
}

// Hands the intent's newest prepare reply to the block once. The landing count applied last is
// remembered, so a second call does nothing until another prepare has landed.
void BuyerPurchase::applyLatestPrepare()
{
    const std::optional<QString> intent = intentID();
    if (!intent)
        return;
    const CommercePrepareTracker& tracker = *m_block->dependencies().prepareTracker;
    const auto landing = tracker.landings().constFind(*intent);
    const auto response = tracker.lastResponse().constFind(*intent);
    if (landing == tracker.landings().constEnd() || *landing == m_appliedLanding
        || response == tracker.lastResponse().constEnd())
        return;
    m_appliedLanding = *landing;
    m_block->updateCheckoutOptions(*response);
}

// Looks at the block's whole state anew after each change signal, so it often runs with nothing
// new to do. That is why the note is tied to the run last handled and the order log to a flag.
void BuyerPurchase::blockChanged()
{
    noteStorePrice();

    const CommercePrepareTracker& tracker = *m_block->dependencies().prepareTracker;
    // Landed means that the block is not refreshing and the tracker counts no prepare for the
    // intent; without an intent the first test is enough.
    const auto prepareLanded = [&] {
        const std::optional<QString> intent = intentID();
        return !m_block->isRefreshingSelection() && (!intent || tracker.counts().value(*intent, 0) == 0);
    };

    // Has to come before the retry below: it may find the pick gone and call the retry off.
    if (m_ownPrepareSentAt && prepareLanded())
        checkOwnPrepare();

    if (m_retryAfterPrepare && prepareLanded()) {
        // Cleared before the start, so one landed prepare leads to one retry. Passing true keeps
        // the purchase held from the press and the mark that its retry is used up.
        m_retryAfterPrepare = false;
        openStorePage(true);
    }

    const auto& step = m_block->lastRunStep();
    const auto& runID = m_block->currentRunID();
    // Waits until the prepare is over, then handles the step once for each run id.
    if (step && runID && m_handledStepRun != runID && !m_block->isPreparingCheckout()) {
        m_handledStepRun = runID;
        applyLinkOpenedNote(step->mechanism.value_or(QString()), !step->blockers.value_or(QStringList()).isEmpty());
    }

    // A run taken up again whose spend turns out to wait for Link: the approval is shown, not the agent's steps; they
    // are followed again once Link approves.
    if (runID && m_pollingRunID == runID && m_block->isAwaitingLinkApproval() && !executorIsQueued()
        && !m_orderMayExist) {
        stopPolling();
        // With the id cleared, the check further down can take up the same run again once it is
        // queued.
        m_pollingRunID.reset();
    }
    // A run the servers didn't show, as the block follows it.
    if (m_pollingRunID && (m_pollingRunID == runID || m_runNotSeen))
        followUnseenRun(*m_pollingRunID);
    if (runID && m_pollingRunID != runID) {
        const bool preparing = step
                               && (step->stepKey == CommerceRunStep::kCloudPreparing
                                   || step->stepKey == CommerceRunStep::kCartPreparing);
        // A run shown ended (the servers lost it, say) is not watched again.
        const auto& shown = m_block->lastConfirmResponse();
        // The response must be about this very run; a settled or blocked answer left from an
        // earlier run must not keep a new one from being followed.
        const bool ended = shown && shown->runId == *runID
                           && (shown->settled || shown->state == CommerceRunState::kBlocked);
        if ((executorIsQueued() || preparing) && !ended)
            startPolling(*runID);
    }

    const auto& confirm = m_block->lastConfirmResponse();
    if (confirm && confirm->settled && !m_loggedOrder) {
        std::optional<QString> orderID;
        // An order without an id falls through to the confirmation; with no id in either, the
        // order is logged without one.
        if (confirm->order && confirm->order->orderId)
            orderID = confirm->order->orderId;
        else if (confirm->orderConfirmation)
            orderID = confirm->orderConfirmation->orderId;
        logOrderPlaced(orderID);
    }
}

// Goes by the step's mechanism and not by the route asked for. Nothing is said when the step is
// blocked or no link was opened, and an executor matches neither branch.
void BuyerPurchase::applyLinkOpenedNote(const QString& mechanism, bool hasBlockers)
{
    if (hasBlockers || !m_block->linkOpenedInBrowser())
        return;
    const QString store = storeLabel();
    if (mechanism == Mechanism::kCheckoutLink) {
        setLinkOpened(QStringLiteral("Ready cart opened at ") + store + QStringLiteral(" in your browser."));
        say(QStringLiteral("Ready cart opened at ") + store);
    } else if (mechanism == Mechanism::kProductLink) {
        setLinkOpened(store + QStringLiteral(" product page opened in your browser."));
        say(QStringLiteral("Opened ") + store);
    }
}

void BuyerPurchase::checkOwnPrepare()
{
    // Taken out first, so each prepare sent is checked once, whatever comes of it.
    const std::optional<qint64> sentAt = std::exchange(m_ownPrepareSentAt, std::nullopt);
    const std::optional<QString> intent = intentID();
    if (!sentAt || !intent)
        return;
    const CommercePrepareTracker& tracker = *m_block->dependencies().prepareTracker;
    const auto landing = tracker.landings().constFind(*intent);
    // Only when exactly this purchase's prepare landed since it was sent; another one may be about another pick.
    if (landing == tracker.landings().constEnd() || *landing != *sentAt + 1)
        return;
    const auto prepared = tracker.preparedCandidate().constFind(*intent);
    if (prepared == tracker.preparedCandidate().constEnd())
        return;
    const QString wanted = m_pick.candidateId.value_or(QString());
    // Without an id of its own the pick can't be compared, and an equal id means that the right
    // one was prepared.
    if (wanted.isEmpty() || wanted == *prepared)
        return;
    // Same product, another variant: the colour is gone. Neither id naming a product counts as the same.
    const QString message = productPart(wanted) == productPart(*prepared) ? kColourGone : kItemGone;
    // Wanted "p1@red" and prepared "p1@blue" share "p1", so the colour message is used; prepared
    // "p2@red" gives the other one. While the message is kept here, prepareForPick and the
    // checkout routes refuse to go on.
    setGoneMessage(message);
    m_block->setRunMessage(message);
    m_retryAfterPrepare = false;
}

// The list closes in any case, but the route stays as it is while a run is followed or queued or
// an order is being confirmed.
void BuyerPurchase::chooseRoute(const QString& chosen)
{
    setOtherOpen(false);
    if (chosen == mechanism())
        return;
    if (m_pollingRunID || executorIsQueued() || m_block->isConfirmingOrder())
        return;
    setOverride(chosen);
    // The note speaks of a page opened on the former route.
    setLinkOpened(std::nullopt);
    m_block->refreshSelection();
}

void BuyerPurchase::reset()
{
    // While an order may exist the run's steps and notes must stay, so the whole reset is refused.
    if (m_orderMayExist)
        return;
    m_retryAfterPrepare = false;
    setAwaitingLatestPrice(false);
    stopPolling();
    m_pollingRunID.reset();
    ++m_watchGeneration;
    m_statusInFlight.reset();
    setSteps({});
    m_loggedSteps = 0;
    // Lets blockChanged handle the next step even if it comes with the same run id. The chosen
    // route, the gone message and the held press are not touched here.
    m_handledStepRun.reset();
    setLinkOpened(std::nullopt);
    setPhoneMessage(std::nullopt);
    m_block->refreshSelection();
}

void BuyerPurchase::sendToIPhone()
{
    const auto& runID = m_block->currentRunID();
    // The sending flag holds off a second tap until the reply is in.
    if (!canSendToIPhone() || !runID || m_isSendingToIPhone)
        return;
    setIsSendingToIPhone(true);
    setPhoneMessage(std::nullopt);
    QPointer<BuyerPurchase> self(this);
    // Made before the request, so it stands for the account that sent it.
    const AccountGuard guard;
    pushReadyToPay(*runID, [self, guard](std::optional<qint64> reached) {
        if (!self)
            return;
        // Comes before the account check, so sending is possible again even when the message is
        // withheld.
        self->setIsSendingToIPhone(false);
        // After an account change nothing failed: no message.
        if (!guard.holds())
            return;
        // None means that the request failed, 0 that no phone got the push, and 1 or more that it
        // was sent.
        if (!reached)
            self->setPhoneMessage(kPushFailed);
        else
            self->setPhoneMessage(*reached > 0 ? kPushSent : kPushNobody);
    });
}

void BuyerPurchase::textLinkToPhone()
{
    const auto& runID = m_block->currentRunID();
    if (!runOpenURL() || !m_block->canSendToPhone() || !runID || m_block->isSendingToPhone())
        return;
    // This flag lives on the block, so the check above also holds off a text started there by
    // other code.
    m_block->setIsSendingToPhone(true);
    setPhoneMessage(kSending);
    QPointer<BuyerPurchase> self(this);
    const AccountGuard guard;
    m_block->textPurchaseLink(*runID, [self, guard](const PurchaseLinkDelivery::TextResult& result) {
        if (!self)
            return;
        self->m_block->setIsSendingToPhone(false);
        // After an account change the message becomes none, which also removes the "Sending…" line
        // set above.
        self->setPhoneMessage(guard.holds() ? std::optional(PurchaseBlockModel::textOutcomeMessage(result))
                                            : std::nullopt);
    });
}

} // namespace orvane
