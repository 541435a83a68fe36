// The buyer model's turns with the shopping agent: chat messages and answers, setting a pick aside and bringing it
// back, asking a person through Messages, and applying the agent's replies.
#include "buyer/BuyerSurfaceModel.h"

#include "buyer/BuyerFact.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/CommerceBuyerPickPerson.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/EngineClient.h"
#include "foundation/text/UnicodeText.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

namespace {

// Agent lines for a failed bring-back: the first when asking again would not help, the second when
// the set-aside pick is kept for another try.
const QString kCantBringBack = QStringLiteral("That one can’t be brought back now. Ask for it in the chat.");
const QString kBringBackFailed = QStringLiteral("I couldn’t bring it back. Try again in a moment.");
const QString kDraftFailed = QStringLiteral(
    "No app on this computer opened the draft. Pair your phone with KDE Connect, or set a default mail app.");

// False for an error that is not an EngineAPIError at all, so such failures take the callers'
// general branch.
bool isKind(const RequestError& error, std::initializer_list<EngineAPIError::Kind> kinds)
{
    const auto* api = std::get_if<EngineAPIError>(&error);
    return api && std::ranges::find(kinds, api->kind) != kinds.end();
}

} // namespace

// --- Turns ---

BuyerPageContext BuyerSurfaceModel::pageContext(const QStringList& ids) const
{
    // The selected pick is sent only from the product page; elsewhere it is left out even if one
    // is still selected.
    const bool product = m_screen == Screen::detail;
    return BuyerPageContext{product ? QStringLiteral("product") : QStringLiteral("overview"), ids,
                            product ? m_selectedPickID : std::nullopt};
}

// Opens a request to the agent and returns its number. Raising m_turn makes replies that compare
// their number stale: if turn 4 is waiting when turn 5 begins, refineReplied() drops the answer to
// 4. A running picks poll is cancelled as well. The sending flag set here blocks send(), answer(),
// notThis() and bringBack(), so each reply handler has to clear it.
int BuyerSurfaceModel::beginTurn()
{
    ++m_turn;
    touch();
    cancelPicksPoll();
    setPicksPending(false);
    setSending(true);
    return m_turn;
}

void BuyerSurfaceModel::send(const std::optional<QString>& text)
{
    // Without `text` the message comes from the input field; with it, the field is neither checked
    // nor cleared.
    const QString message = trimmed(text.value_or(m_input));
    if (m_isSending || m_phase != Phase::ready())
        return;
    // The input goes only whole and as typed: a text the agent would not take stays for the user to mend.
    if (!text) {
        if (const auto problem = entryProblem(message, messageRule())) {
            assign(m_inputNotice, problem);
            return;
        }
    }
    if (message.isEmpty())
        return;
    // Cleared only after every check has passed, so a refused message is still in the field.
    if (!text)
        setInput(QString());
    appendChat(ChatMessage::make(ChatMessage::Role::user, message));
    sendRefine(message, std::nullopt);
}

void BuyerSurfaceModel::answer(int option)
{
    // `option` is an index into the pending question's options, and a question that has gone or an
    // index outside the list is ignored.
    if (!m_question || option < 0 || option >= m_question->options.size() || m_isSending || m_phase != Phase::ready())
        return;
    appendChat(ChatMessage::make(ChatMessage::Role::user, m_question->options.at(option)));
    // The chat shows the option's label, while the server gets its index.
    sendRefine(std::nullopt, option);
}

// Sends one turn, either a message or an answer; if both were given, the answer would win. The
// user's line is added to the chat by send() and answer() before this call.
void BuyerSurfaceModel::sendRefine(const std::optional<QString>& message, const std::optional<int>& answer)
{
    if (!live())
        return;
    Step step(this);
    // A new chat turn ends the chance to bring back the last pick set aside. This happens before
    // the check below, so it holds even when nothing can be sent.
    assign(m_setAside, std::optional<CommerceBuyerPick>());
    if (!m_intentID || !m_deps.client)
        return;
    const int turn = beginTurn();
    const QString intentID = *m_intentID;
    BuyerRefineTurn refineTurn = BuyerMessageTurn{message};
    if (answer)
        refineTurn = BuyerAnswerTurn{*answer};
    // The reply may arrive after the model is destroyed, so the callback holds it weakly.
    QPointer<BuyerSurfaceModel> self(this);
    m_deps.client->refineIntent(intentID, refineTurn, pageContext(pickIDs(m_picks)),
                                [self, turn, intentID](std::optional<BuyerRefineResponse> reply) {
                                    if (self)
                                        self->refineReplied(reply, turn, intentID);
                                });
}

void BuyerSurfaceModel::refineReplied(const std::optional<BuyerRefineResponse>& reply, int turn,
                                      const QString& intentID)
{
    // A stale reply leaves before the sending flag is cleared, since that flag now belongs to the
    // newer turn.
    if (!live() || turn != m_turn)
        return;
    setSending(false);
    // The intent may have been replaced during the wait. The turn is over, so sending has ended,
    // but the reply is not applied to another intent's picks.
    if (m_intentID != intentID)
        return;
    if (reply)
        apply(*reply, true);
    else
        appendChat(ChatMessage::make(ChatMessage::Role::agent, kUnreachable));
}

// Tells whether a rerank loosens the search enough to prepare the intent again: a brand to
// include, the budget dropped, or a higher price limit. With a budget of 100, a limit of 150 says
// yes and one of 80 says no, as does 100 itself. With no budget known, any limit says yes.
bool BuyerSurfaceModel::shouldReprepare(const BuyerRefineAction& action, const std::optional<double>& budgetMax)
{
    if (action.type != BuyerRefineActionType::kRerank)
        return false;
    if (action.includeBrand && !action.includeBrand->isEmpty())
        return true;
    if (action.noBudget.value_or(false))
        return true;
    if (action.maxPrice)
        return !budgetMax || *budgetMax < *action.maxPrice;
    return false;
}

// Applies one agent reply: first the chat line, then the question and budget, then the action
// itself, and last a search poll if the reply asks for one. `fromChat` is false for set-aside and
// bring-back replies, which therefore never prepare the intent again.
void BuyerSurfaceModel::apply(const BuyerRefineResponse& reply, bool fromChat)
{
    if (!live())
        return;
    const BuyerRefineAction& action = reply.action;
    capture(QStringLiteral("commerce_buyer_chat"), {{QStringLiteral("kind"), action.type}});
    // The reply's own text comes first; the action's text stands in when that is missing or empty.
    const QString said = reply.reply && !reply.reply->isEmpty() ? *reply.reply : action.text.value_or(QString());
    const QStringList steps = reply.steps.value_or(QStringList{});
    const QString change = reply.pageChange.value_or(QString());
    if (!said.isEmpty() || !change.isEmpty() || !steps.isEmpty())
        appendChat(ChatMessage::make(ChatMessage::Role::agent, said, change, steps));
    // A new question replaces the old one further down, and an action of no kind leaves it open.
    // Other actions answer or overtake it.
    if (action.type != BuyerRefineActionType::kQuestion && action.type != BuyerRefineActionType::kNone)
        assign(m_question, std::optional<PendingQuestion>());
    // Decided on the budget before this reply's constraints replace it.
    const bool reprepare = shouldReprepare(action, m_budgetMax);
    if (reply.constraints) {
        const BuyerRefineConstraints& constraints = *reply.constraints;
        // `noBudget` wins over a maximum sent with it. Constraints that carry neither clear the
        // budget, while a reply without constraints leaves it alone.
        assign(m_budgetMax, constraints.noBudget.value_or(false) ? std::nullopt : constraints.budgetMax);
    }

    if (action.type == BuyerRefineActionType::kRerank) {
        if (reply.rankedCandidates) {
            keepRanked(*reply.rankedCandidates);
        }
        // Missing lists are passed on as empty ones.
        applyRefinedPicks(reply.pickIds.value_or(QStringList{}), reply.picks.value_or(QList<CommerceBuyerPick>{}));
        assign(m_highlightedPickID, std::optional<QString>());
        if (reprepare && fromChat && m_prepared && m_deps.client) {
            // Copied, because m_prepared may change before the reply comes and the callback needs
            // the intent it asked about.
            const CommerceIntent intent = m_prepared->intent;
            if (onReprepare)
                onReprepare(intent.id);
            QPointer<BuyerSurfaceModel> self(this);
            // No new turn begins here: the request carries the current number, by which
            // handlePrepareReply() can tell the turn it belongs to.
            const int turn = m_turn;
            m_deps.client->prepareIntent(intent.id, m_executorAvailable, std::nullopt, std::nullopt,
                                         [self, turn, intent](std::optional<CommercePrepareResponse> prepared) {
                                             if (self)
                                                 self->handlePrepareReply(prepared, turn, false, intent);
                                         });
        }
    } else if (action.type == BuyerRefineActionType::kHighlight) {
        {
            // Scoped to the highlight alone; open() below runs after this step has ended. An
            // action without a row clears the highlight.
            Step step(this, 250);
            assign(m_highlightedPickID, action.row);
        }
        if (action.row) {
            const auto shown = std::ranges::find_if(m_picks,
                                                    [&](const CommerceBuyerPick& p) { return p.id() == *action.row; });
            // Opened from a copy, so that open() does not work on a reference into m_picks while
            // it changes the model.
            if (shown != m_picks.end())
                open(CommerceBuyerPick(*shown));
        }
    } else if (action.type == BuyerRefineActionType::kAnswer) {
        setHighlightedSection(action.section);
    } else if (action.type == BuyerRefineActionType::kNewAsk) {
        if (action.query && !action.query->isEmpty() && onNewAsk)
            onNewAsk(*action.query);
    } else if (action.type == BuyerRefineActionType::kQuestion) {
        const QList<BuyerRefineOption> options = action.options.value_or(QList<BuyerRefineOption>{});
        // A question needs a text and at least two options. One that falls short is not shown, and
        // an earlier question stays as it was.
        if (action.text && options.size() >= 2) {
            QStringList labels;
            for (const BuyerRefineOption& option : options)
                labels.append(option.label);
            assign(m_question, std::optional<PendingQuestion>(PendingQuestion{*action.text, labels}));
        }
    }

    // Independent of the action: any reply can say that the search is still running.
    if (reply.searching.value_or(false) && m_intentID)
        pollSearch(*m_intentID);
}

// --- Set aside and bring back ---

void BuyerSurfaceModel::notThis(const CommerceBuyerPick& pick, NotThisReason reason)
{
    // The pick leaves the list at once, before the server has answered. The list as it was goes
    // along with the request, so that notThisReplied() can put it back.
    if (!live() || m_phase != Phase::ready() || m_isSending)
        return;
    appendChat(ChatMessage::make(ChatMessage::Role::user, notThisChatLine(reason, pick)));
    capture(QStringLiteral("commerce_buyer_not_this"), {{QStringLiteral("reason"), notThisReasonText(reason)}});
    const QString id = pick.id();
    const QList<CommerceBuyerPick> old = m_picks;
    const auto found = std::ranges::find_if(old, [&](const CommerceBuyerPick& p) { return p.id() == id; });
    // The pick's old place, which is also the index of its successor once it is gone. A pick that
    // is not in the list counts as place 0.
    const int at = found == old.end() ? 0 : int(found - old.begin());
    QList<CommerceBuyerPick> rest;
    std::ranges::copy_if(old, std::back_inserter(rest), [&](const CommerceBuyerPick& p) { return p.id() != id; });
    {
        Step step(this, 250);
        setPicks(rest);
        if (m_leadPickID == id)
            assign(m_leadPickID, std::optional<QString>());
        if (m_screen == Screen::detail) {
            if (rest.isEmpty()) {
                assign(m_screen, Screen::all);
            } else {
                // Setting aside the second of three gives at = 1 with two left, so the page moves
                // forward to the next pick. Setting aside the third gives at = 2, which is past
                // the end, so it moves back.
                assign(m_pageDirection, at < rest.size() ? 1 : -1);
                reselectAfter(rest, at);
            }
        }
    }
    Step step(this);
    // Kept before the check below, so the pick can be brought back even when there is no server to
    // tell.
    assign(m_setAside, std::optional<CommerceBuyerPick>(pick));
    if (!m_intentID || !m_deps.client)
        return;
    beginTurn();
    // An empty candidate id goes out as it is; the server's refusal then turns the set-aside into a chat message.
    const QString sentID = pick.candidateId.value_or(id);
    QPointer<BuyerSurfaceModel> self(this);
    // The context lists the picks from before the removal, so the one being set aside is still
    // among them.
    m_deps.client->refineNotThis(*m_intentID, sentID, notThisReasonText(reason), false, pageContext(pickIDs(old)),
                                 [self, old, pick](RequestOutcome<BuyerRefineResponse> outcome) {
                                     if (self)
                                         self->notThisReplied(outcome, old, pick);
                                 });
}

// Not checked against `turn`: the set-aside is applied whatever came after it.
void BuyerSurfaceModel::notThisReplied(const RequestOutcome<BuyerRefineResponse>& outcome,
                                       const QList<CommerceBuyerPick>& old, const CommerceBuyerPick& pick)
{
    if (!live())
        return;
    setSending(false);
    if (!outcome) {
        restore(old, pick);
        // The server would not take this id, so the same wish goes out as a plain chat message
        // such as "not the Blue Kettle", in a turn of its own.
        if (isKind(outcome.error(), {EngineAPIError::Kind::validationError}))
            sendRefine(QStringLiteral("not the ") + shownTitle(pick), std::nullopt);
        else
            appendChat(ChatMessage::make(ChatMessage::Role::agent, kUnreachable));
        return;
    }
    // Anything but a rerank means the agent did not carry out the removal, so the list, the
    // selection and the screen are put back before its reply is applied.
    if (outcome->action.type != BuyerRefineActionType::kRerank) {
        restore(old, pick);
        Step step(this);
        assign(m_setAside, std::optional<CommerceBuyerPick>());
        // Removing the only pick had turned the product page into the `all` screen, so the screen
        // alone no longer tells that a selection was lost; the old list's size does.
        if (m_screen == Screen::detail || old.size() == 1)
            assign(m_selectedPickID, std::optional<QString>(pick.id()));
        if (m_screen == Screen::all && old.size() == 1)
            assign(m_screen, Screen::forYou);
    }
    apply(*outcome, false);
}

void BuyerSurfaceModel::restore(const QList<CommerceBuyerPick>& picks, const CommerceBuyerPick& pick)
{
    const QString id = pick.id();
    // Keeps the entry already known under this id and adds `pick` only when there is none.
    m_knownPicks.insert(id, m_knownPicks.value(id, pick));
    Step step(this, 250);
    touch();
    setPicks(picks);
}

// The reverse of notThis(), but nothing returns to the list until the server's reply is applied.
// The set-aside pick is cleared straight away, and bringBackReplied() puts it back if the request
// fails in a way worth retrying.
void BuyerSurfaceModel::bringBack()
{
    if (!live() || !m_setAside || m_phase != Phase::ready() || m_isSending)
        return;
    const CommerceBuyerPick pick = *m_setAside;
    Step step(this);
    assign(m_setAside, std::optional<CommerceBuyerPick>());
    appendChat(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Bring back the ") + shownTitle(pick)));
    if (!m_intentID || !m_deps.client)
        return;
    beginTurn();
    QPointer<BuyerSurfaceModel> self(this);
    // Goes through the same call as notThis(), with the flag set to true instead of false. The
    // call takes a reason either way, so `skip` is passed.
    m_deps.client->refineNotThis(*m_intentID, pick.candidateId.value_or(pick.id()),
                                 notThisReasonText(NotThisReason::skip), true, pageContext(pickIDs(m_picks)),
                                 [self, pick](RequestOutcome<BuyerRefineResponse> outcome) {
                                     if (self)
                                         self->bringBackReplied(outcome, pick);
                                 });
}

void BuyerSurfaceModel::bringBackReplied(const RequestOutcome<BuyerRefineResponse>& outcome,
                                         const CommerceBuyerPick& pick)
{
    if (!live())
        return;
    setSending(false);
    if (!outcome) {
        // These two refusals concern the pick itself, so the offer to bring it back stays
        // withdrawn. After any other failure it is offered again.
        if (isKind(outcome.error(), {EngineAPIError::Kind::validationError, EngineAPIError::Kind::notFound})) {
            appendChat(ChatMessage::make(ChatMessage::Role::agent, kCantBringBack));
        } else {
            Step step(this);
            assign(m_setAside, std::optional<CommerceBuyerPick>(pick));
            appendChat(ChatMessage::make(ChatMessage::Role::agent, kBringBackFailed));
        }
        return;
    }
    apply(*outcome, false);
    // Checked after apply(), because only the applied reply shows whether the pick is in the list
    // again. If it is not, the product page keeps its current selection.
    if (m_screen == Screen::detail
        && std::ranges::any_of(m_picks, [&](const CommerceBuyerPick& p) { return p.id() == pick.id(); })) {
        Step step(this);
        assign(m_pageDirection, -1);
        assign(m_selectedPickID, std::optional<QString>(pick.id()));
    }
}

// --- Message drafts ---

void BuyerSurfaceModel::askPerson(const CommerceBuyerPickPerson& person)
{
    // Opens a message draft to the person and reports in the chat how that went. The user sends
    // the draft, so no turn with the agent begins and the sending flag is not touched.
    if (!live())
        return;
    const QString draft = QStringLiteral("Hey ") + firstName(person.name) + QStringLiteral(", what would you get for ")
                          + m_query + u'?';
    QPointer<BuyerSurfaceModel> self(this);
    const QString first = firstName(person.name);
    auto outcome = [self, draft, first](const DraftOpened& opened) {
        // The draft may be reported late, when the model is gone or no longer live; the result is
        // then dropped.
        if (!self || !self->live())
            return;
        if (opened.app) {
            const QString app = draftAppName(*opened.app);
            // A draft the address book could not address says who still has to be added.
            const QString ending = opened.toRecipient
                                       ? QStringLiteral(" You press Send.")
                                       : QStringLiteral(" ") + first
                                             + QStringLiteral(" isn’t in your address book: add who it goes to "
                                                              "there, then press Send.");
            self->appendChat(
                ChatMessage::make(ChatMessage::Role::agent,
                                  QStringLiteral("Drafted in ") + app + QStringLiteral(": “") + draft + u'”' + ending,
                                  QStringLiteral("Draft opened in ") + app));
        } else {
            self->appendChat(ChatMessage::make(ChatMessage::Role::agent, kDraftFailed));
        }
    };
    // Without a way to draft, an empty result runs through the same callback, so the user reads
    // the usual failure line.
    if (!m_deps.draftMessage) {
        outcome(DraftOpened{});
        return;
    }
    // The callback is moved away here, so it can't be used after this call.
    m_deps.draftMessage(person.name, draft, std::move(outcome));
}

} // namespace orvane
