// The buyer window's model: its state, the start (intent, executor status, prepare), prepare replies and stop.
#include "buyer/BuyerSurfaceModel.h"

#include "buyer/BuyerPurchase.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommercePrepareTracker.h"
#include "commerce/ShoppingAgentStatus.h"
#include "config/Analytics.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "engine/Suggestion.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Clock.h"
#include "platform/gui/MessageDraft.h"
#include "session/JwtClaims.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

namespace {

const QString kJudgeQuestion = QStringLiteral("judge_question");
const QString kLookingFurther = QStringLiteral("Looking further for options.");
const QString kFindingMore = QStringLiteral("Finding more options…");

// An absent id gives false, just like an id that isn't found, so callers that mean "the pick is
// gone" test the id first.
bool hasPick(const QList<CommerceBuyerPick>& picks, const std::optional<QString>& id)
{
    return id && std::ranges::any_of(picks, [&](const CommerceBuyerPick& p) { return p.id() == *id; });
}

} // namespace

const QString BuyerSurfaceModel::kSetupFailed = QStringLiteral("Couldn't set up checkout right now.");
const QString BuyerSurfaceModel::kUnreachable = QStringLiteral("I couldn’t reach the server. Try again in a moment.");

BuyerSurfaceModel::ChatMessage BuyerSurfaceModel::ChatMessage::make(Role role, const QString& text,
                                                                    const QString& change, const QStringList& steps,
                                                                    const QString& time)
{
    // The initializer takes time before steps, the reverse of the parameter order. The fresh UUID
    // keeps two lines with equal text apart.
    return {QUuid::createUuid(), role, text, change, time, steps};
}

BuyerSurfaceModel::Deps BuyerSurfaceModel::Deps::live()
{
    Deps deps;
    deps.client = &EngineClient::shared();
    deps.tracker = &CommercePrepareTracker::shared();
    deps.scheduler = Scheduler::live();
    deps.clock = Clock::live();
    deps.capture = [](const QString& event, const AnalyticsProperties& properties) {
        captureAnalyticsEvent(event, properties);
    };
    deps.makeBlock = [](const Suggestion& suggestion) { return std::make_unique<PurchaseBlockModel>(suggestion); };
    deps.draftMessage = [](const QString& name, const QString& text, std::function<void(DraftOpened)> completion) {
        // The qualifier is needed: inside Deps the plain name finds the member draftMessage being
        // set here, not the free function.
        orvane::draftMessage(name, text, std::move(completion));
    };
    deps.orders = &ExecutorOrderLedger::shared();
    deps.signedInUserID = [] { return currentSessionAccount(); };
    return deps;
}

BuyerSurfaceModel::BuyerSurfaceModel(QString query, std::optional<Suggestion> suggestion, Deps deps, QObject* parent)
    : QObject(parent)
    , m_query(std::move(query))
    , m_suggestion(std::move(suggestion))
    , m_deps(std::move(deps))
{
    if (!m_deps.clock)
        m_deps.clock = Clock::live();
    // refetchStep uses the scheduler without a null test, so this fallback has to stay. The
    // client, tracker, orders and capture may be missing and are tested where they are used.
    if (!m_deps.scheduler)
        m_deps.scheduler = Scheduler::live();
    // Appended directly, without the signals of appendChat, as nothing can be connected to the
    // model during its construction.
    m_chat.append(ChatMessage::make(ChatMessage::Role::user, m_query));
    // Views that read `prepareInFlight` redraw on every notice of the tracker.
    if (m_deps.tracker) {
        m_trackerWatch = connect(m_deps.tracker, &CommercePrepareTracker::countsChanged, this, [this] {
            if (live())
                emit changed();
        });
    }
    // An order placed meanwhile changes what the buy buttons say.
    if (m_deps.orders) {
        m_ordersWatch = connect(m_deps.orders, &ExecutorOrderLedger::changed, this, [this] {
            if (live())
                emit changed();
        });
    }
}

BuyerSurfaceModel::~BuyerSurfaceModel()
{
    disconnect(m_trackerWatch);
    disconnect(m_ordersWatch);
}

// --- Change bookkeeping ---

BuyerSurfaceModel::Step::Step(BuyerSurfaceModel* model, int transitionMs)
    : m_model(model)
    , m_transitionMs(transitionMs)
{
    // Steps nest by counting. While at least one is open, touch() only sets m_dirty, and the whole
    // group of changes ends in one changed().
    ++m_model->m_stepDepth;
}

// Only the outermost Step emits, and its own transition time is the one used. A Step of 250 ms
// opened inside a plain one takes the depth from 2 to 1 and returns here; the outer one then emits
// with its own time.
BuyerSurfaceModel::Step::~Step()
{
    if (--m_model->m_stepDepth > 0 || !m_model->m_dirty)
        return;
    // Cleared before the signal: a slot that opens and closes a Step without changing anything
    // would otherwise find the flag still set and emit again.
    m_model->m_dirty = false;
    // Holds the time only while changed() is being delivered, so a slot has to read it directly; a
    // queued one would find 0.
    m_model->m_transitionMs = m_transitionMs;
    emit m_model->changed();
    m_model->m_transitionMs = 0;
}

ShownPurchase BuyerSurfaceModel::shownPurchase(const CommerceBuyerPick& pick) const
{
    // A purchase already begun for this pick knows more than the pick itself, so it is asked
    // first. value() gives null for an id without one.
    if (const BuyerPurchase* purchase = m_purchases.value(pick.id()))
        return purchase->shownPurchase();
    return buyerShownPurchase(pick);
}

void BuyerSurfaceModel::touch()
{
    if (m_stepDepth > 0) {
        m_dirty = true;
        return;
    }
    emit changed();
}

void BuyerSurfaceModel::setPhase(const Phase& phase)
{
    assign(m_phase, phase);
}

// Replies have no equality of their own: every reply applied counts as a change.
void BuyerSurfaceModel::setPrepared(const CommercePrepareResponse& reply)
{
    // The reply is kept for its sheet; its lists no further than the picks and candidates the window keeps.
    m_prepared = reply.kept();
    touch();
}

void BuyerSurfaceModel::setPicks(const QList<CommerceBuyerPick>& picks)
{
    assign(m_picks, picks);
}

void BuyerSurfaceModel::setPicksPending(bool pending)
{
    assign(m_picksPending, pending);
}

void BuyerSurfaceModel::appendChat(const ChatMessage& line)
{
    // The line is stored before either signal. Inside a Step, chatAppended still goes out at once
    // while changed() waits for the Step to end, so its listeners can run first.
    m_chat.append(line);
    touch();
    emit chatAppended();
}

void BuyerSurfaceModel::capture(const QString& event, const AnalyticsProperties& properties) const
{
    if (m_deps.capture)
        m_deps.capture(event, properties);
}

void BuyerSurfaceModel::setSending(bool sending)
{
    // The early return keeps sendingChanged to real changes. Its order against changed() depends
    // on the caller: after it when no Step is open, before it when one is.
    if (sending == m_isSending)
        return;
    m_isSending = sending;
    touch();
    emit sendingChanged();
}

// --- Setters the views use ---

void BuyerSurfaceModel::setBuySheetPickID(const std::optional<QString>& id)
{
    assign(m_buySheetPickID, id);
}

void BuyerSurfaceModel::setHighlightedSection(const std::optional<QString>& section)
{
    if (section == m_highlightedSection)
        return;
    m_highlightedSection = section;
    touch();
    emit highlightedSectionChanged();
}

void BuyerSurfaceModel::setInput(const QString& input)
{
    // Joins the text and its notice into one changed(), so no view sees the new text with the old
    // notice.
    Step step(this);
    assign(m_input, input);
    // A blank input said once stays unsaid until the next try.
    assign(m_inputNotice, entryProblemWhileTyping(trimmed(m_input), messageRule()));
}

const EntryRule& BuyerSurfaceModel::messageRule()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const EntryRule rule{QStringLiteral("Your message"), 2000, true, false, true};
    return rule;
}

void BuyerSurfaceModel::setChatOpen(bool open)
{
    assign(m_chatOpen, open);
}

void BuyerSurfaceModel::setFocusRequest(int request)
{
    // The same number twice asks for nothing; a caller that wants the focus again has to pass a
    // different one.
    if (request == m_focusRequest)
        return;
    m_focusRequest = request;
    touch();
    emit focusRequested();
}

// --- Read-only values ---

QDateTime BuyerSurfaceModel::now() const
{
    return m_deps.clock ? m_deps.clock->now() : QDateTime::currentDateTime();
}

// Falls back to the shared tracker, unlike prepareInFlight, which reads only the one in m_deps and
// answers false without it.
CommercePrepareTracker& BuyerSurfaceModel::prepareTracker() const
{
    return m_deps.tracker ? *m_deps.tracker : CommercePrepareTracker::shared();
}

bool BuyerSurfaceModel::prepareInFlight() const
{
    return m_intentID && m_deps.tracker && m_deps.tracker->counts().value(*m_intentID, 0) > 0;
}

std::optional<CommerceBuyerPick> BuyerSurfaceModel::pick(const QString& id) const
{
    // The current picks come first because they are the newest. m_knownPicks is the fallback for a
    // pick that has left the list: applyPrepare adds to it and removes nothing, so an open page or
    // buy sheet can still find its pick.
    for (const CommerceBuyerPick& p : m_picks) {
        if (p.id() == id)
            return p;
    }
    if (const auto known = m_knownPicks.constFind(id); known != m_knownPicks.cend())
        return *known;
    return std::nullopt;
}

std::optional<CommerceBuyerPick> BuyerSurfaceModel::selectedPick() const
{
    return m_selectedPickID ? pick(*m_selectedPickID) : std::nullopt;
}

std::optional<CommerceBuyerPick> BuyerSurfaceModel::buySheetPick() const
{
    return m_buySheetPickID ? pick(*m_buySheetPickID) : std::nullopt;
}

// --- Start ---

void BuyerSurfaceModel::start()
{
    // From here each reply sends the next request: the intent, the executor status, then the
    // prepare, whose reply goes to handlePrepareReply. When a precondition is missing the phase
    // isn't touched.
    if (!m_suggestion || !live() || !m_deps.client)
        return;
    setPhase(Phase::loading());
    QPointer<BuyerSurfaceModel> self(this);
    // Taken before the request, so that the reply can tell whether the account is still the one
    // that asked.
    const AccountGuard guard;
    m_deps.client->createIntent(*m_suggestion, [self, guard](std::optional<CommerceIntentResponse> reply) {
        if (!self || !self->live())
            return;
        if (!reply) {
            // After an account change nothing failed: the window stops loading without a message.
            self->setPhase(Phase::failed(guard.holds() ? kSetupFailed : QString()));
            return;
        }
        self->assign(self->m_intentID, std::optional<QString>(reply->intent.id));
        self->readExecutorStatus(reply->intent);
    });
}

// The status only decides the flag sent with the prepare request. A failed status request makes
// the executor unavailable but doesn't stop the start, as prepare is called either way.
void BuyerSurfaceModel::readExecutorStatus(const CommerceIntent& intent)
{
    QPointer<BuyerSurfaceModel> self(this);
    m_deps.client->request<ShoppingAgentStatus>(
        QStringLiteral("GET"), QStringLiteral("/commerce/executor/status"), std::nullopt, RequestTimeout::s10, true, {},
        [self, intent](RequestOutcome<ShoppingAgentStatus> status) {
            if (!self || !self->live())
                return;
            // Leasing absent counts as on.
            self->m_executorAvailable = status && status->enabled && status->extensionLeasing.value_or(true);
            self->prepare(intent);
        });
}

void BuyerSurfaceModel::prepare(const CommerceIntent& intent)
{
    QPointer<BuyerSurfaceModel> self(this);
    // Remembers the turn the request belongs to. If m_turn has moved on when the reply comes,
    // handlePrepareReply drops it, so a late answer can't overwrite newer picks.
    const int turn = m_turn;
    const AccountGuard guard;
    m_deps.client->prepareIntent(intent.id, m_executorAvailable, std::nullopt, std::nullopt,
                                 [self, turn, intent, guard](std::optional<CommercePrepareResponse> reply) {
                                     if (!self)
                                         return;
                                     // A failure after an account change ends the loading with an
                                     // empty message instead of kSetupFailed. This path goes round
                                     // handlePrepareReply, so it has to repeat the live and turn
                                     // tests made there.
                                     if (!reply && !guard.holds() && self->live() && turn == self->m_turn) {
                                         self->setPhase(Phase::failed(QString()));
                                         return;
                                     }
                                     self->handlePrepareReply(reply, turn, true, intent);
                                 });
}

// --- Prepare replies ---

void BuyerSurfaceModel::handlePrepareReply(const std::optional<CommercePrepareResponse>& reply, int turn, bool announce,
                                           const CommerceIntent& intent)
{
    if (!live() || turn != m_turn)
        return;
    if (!reply) {
        // Without announce a failed reply changes nothing, and the window keeps what it already
        // shows.
        if (announce)
            setPhase(Phase::failed(kSetupFailed));
        return;
    }
    const QList<CommerceBuyerPick> picks = reply->picks.value_or(QList<CommerceBuyerPick>{});
    // An empty list still counts as progress while picksPending is set. A reply with only
    // pagesPending and no picks doesn't: it goes on to the answer below and isn't polled.
    if (!picks.isEmpty() || reply->picksPending.value_or(false)) {
        applyPrepare(*reply, announce);
        if (reply->picksPending.value_or(false) || reply->pagesPending.value_or(false))
            pollPicks(intent, announce);
        return;
    }
    // The order of the tests matters, since showPrepareAnswer changes the model when it finds
    // something to say. It runs only for an announced reply, and onNoPicks is called only if it
    // found nothing.
    if (announce && !showPrepareAnswer(*reply) && onNoPicks)
        onNoPicks(intent, *reply);
}

// Looks for text to show in place of picks: the notice first, then the sheet's question, but that
// only when the warnings contain kJudgeQuestion. It returns false before changing anything, so
// onNoPicks starts from an untouched model.
bool BuyerSurfaceModel::showPrepareAnswer(const CommercePrepareResponse& reply)
{
    QString answer = trimmed(reply.notice.value_or(QString()));
    if (answer.isEmpty() && reply.warnings.contains(kJudgeQuestion))
        answer = trimmed(reply.purchaseSheet.clarificationQuestion.value_or(QString()));
    if (answer.isEmpty())
        return false;
    Step step(this);
    setPrepared(reply);
    assign(m_intentID, std::optional<QString>(reply.intent.id));
    keepRanked(reply.rankedCandidates.value_or(QList<CommerceRankedCandidate>{}));
    setPhase(Phase::ready());
    const QString said = trimmed(reply.reply.value_or(QString()));
    const QStringList steps = reply.steps.value_or(QStringList{});
    // The steps go under the first line shown.
    if (!said.isEmpty() && said != answer)
        appendChat(ChatMessage::make(ChatMessage::Role::agent, said, {}, steps));
    appendChat(ChatMessage::make(ChatMessage::Role::agent, answer, {}, said == answer ? steps : QStringList{}));
    return true;
}

// Applies a reply in three Steps. Unless the caller holds one open, each can send its own
// changed(): first the sheet and dropped details, then the picks, then phase, chat and screen.
void BuyerSurfaceModel::applyPrepare(const CommercePrepareResponse& reply, bool announce)
{
    const QList<CommerceBuyerPick> picks = keptPicks(reply.picks.value_or(QList<CommerceBuyerPick>{}));
    {
        // Details of moved pages go before the picks change, in a step of their own.
        Step step(this);
        setPrepared(reply);
        assign(m_intentID, std::optional<QString>(reply.intent.id));
        keepRanked(reply.rankedCandidates.value_or(QList<CommerceRankedCandidate>{}));
        dropStaleDetails(picks);
        for (const CommerceBuyerPick& p : picks)
            m_knownPicks.insert(p.id(), p);
    }
    {
        // A Step of its own, so that the 250 ms goes with the change of picks alone; the Steps
        // around it use the default time.
        Step step(this, 250);
        setPicks(picks);
    }
    Step step(this);
    setPicksPending(reply.picksPending.value_or(false));
    setPhase(Phase::ready());
    if (announce) {
        const QString said = trimmed(reply.reply.value_or(QString()));
        const QStringList steps = reply.steps.value_or(QStringList{});
        // The agent's own text is preferred and the counted sentence is the fallback. The count is
        // of the kept picks, so it matches the list shown even when the reply held more.
        if (!picks.isEmpty())
            appendChat(ChatMessage::make(ChatMessage::Role::agent,
                                         said.isEmpty() ? countSentence(int(picks.size())) : said,
                                         showingText(int(picks.size())), steps));
        else
            appendChat(ChatMessage::make(ChatMessage::Role::agent, said.isEmpty() ? kLookingFurther : said,
                                         kFindingMore, steps));
    }
    // A lead that isn't in the new list is forgotten. This comes before loadDetails, whose
    // picksInView asks for the lead.
    if (m_leadPickID && !hasPick(picks, m_leadPickID))
        assign(m_leadPickID, std::optional<QString>());
    // The selection stays, so the page's pick is still found among the known picks.
    if (m_screen == Screen::detail && m_selectedPickID && !hasPick(picks, m_selectedPickID))
        assign(m_screen, picks.isEmpty() ? Screen::all : m_returnScreen);
    // The open buy sheet goes on with the reply's version of its pick. If the pick is gone,
    // nothing is called and the sheet's id stays. The loop runs over the local list, so p stays
    // valid even if the call changes m_picks.
    if (m_buySheetPickID) {
        for (const CommerceBuyerPick& p : picks) {
            if (p.id() == *m_buySheetPickID) {
                purchase(p);
                break;
            }
        }
    }
    showApprovedRun();
    // Comes last because picksInView reads the picks, the lead, the screen and the buy sheet
    // settled above. It also clears the failure sets, so each applied reply gives failed loads
    // another try.
    loadDetails();
}

// --- Stop ---

void BuyerSurfaceModel::stop()
{
    // A second call does nothing, so commerce_sheet_closed is captured once per purchase.
    if (m_stopped)
        return;
    // Closes when the function returns, after m_stopped is set, so listeners of its changed() find
    // the model already stopped.
    Step step(this);
    cancelPicksPoll();
    setPicksPending(false);
    for (BuyerPurchase* purchase : std::as_const(m_purchases)) {
        purchase->stopPolling();
        capture(QStringLiteral("commerce_sheet_closed"),
                {{QStringLiteral("card_id"), m_suggestion ? m_suggestion->id : QString()},
                 {QStringLiteral("source"), QStringLiteral("buyer")},
                 {QStringLiteral("closed_without_action"), !purchase->block().tookAction()}});
        // Later: the purchase may be the one whose callback is running.
        purchase->deleteLater();
    }
    if (!m_purchases.isEmpty()) {
        // The purchases are due for deletion once control returns to the event loop. Left in the
        // map, their pointers would dangle and shownPurchase would follow them.
        m_purchases.clear();
        touch();
    }
    // Inert from here on, as if released.
    m_stopped = true;
    disconnect(m_trackerWatch);
    disconnect(m_ordersWatch);
    // Stops only refetches still waiting for their time. Requests already sent can still call
    // back, and their callbacks test live() before touching the model.
    for (TimerHandle& timer : m_refetchTimers)
        timer.cancel();
    m_refetchTimers.clear();
}

} // namespace orvane
