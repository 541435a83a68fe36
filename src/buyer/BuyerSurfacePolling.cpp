// The buyer model's polls of the intent's picks: after a prepare reply that says more are coming, and after a chat
// reply that started a search; merging what arrives, and the picks a chat reply re-ranks.
#include "buyer/BuyerSurfaceModel.h"

#include "buyer/BuyerPurchase.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceIntentPicks.h"
#include "engine/EngineClient.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Clock.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

namespace {

// Counted from the end of one request to the start of the next, since the next wait begins when a
// reply arrives; a slow reply stretches the rhythm.
constexpr auto kPollInterval = std::chrono::seconds(2);
// Tested only when a wait is about to begin, so a wait begun at 29 s still wakes at 31 s and sends
// one more request. With instant replies a poll sends at most 15 requests.
constexpr auto kPicksDeadline = std::chrono::seconds(30);
constexpr auto kSearchDeadline = std::chrono::seconds(45);

const QString kSearchUnchanged = QStringLiteral(
    "The search found nothing new that fits, so the picks stay as they are.");
const QString kUpdated = QStringLiteral("Updated the picks for your request.");
const QString kNoMatch = QStringLiteral("No options match the updated request.");

bool holds(const QList<CommerceBuyerPick>& picks, const QString& id)
{
    return std::ranges::any_of(picks, [&](const CommerceBuyerPick& p) { return p.id() == id; });
}

bool filled(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

QString foundMore(qsizetype added)
{
    return added == 1 ? QStringLiteral("Found one more.") : QStringLiteral("Found %1 more.").arg(added);
}

// Whether the polled copy `fresh` is to replace the known version `known` of its pick.
bool replacesKnown(const CommerceBuyerPick& known, const CommerceBuyerPick& fresh)
{
    // A known version without a detail link gives way to whatever the poll brings.
    if (!known.detailUrl)
        return true;
    // Once a title is known, a copy with another title, no title or another brand takes its place.
    if (known.product && filled(known.product->title)) {
        if (!fresh.product || !fresh.product->title || fresh.product->title != known.product->title
            || fresh.product->brand != known.product->brand)
            return true;
    }
    const bool knownImage = known.product && filled(known.product->imageUrl);
    // With title and brand unchanged, or no title known, the only remaining reason to replace is
    // an image the known version lacks.
    return !knownImage && fresh.product && filled(fresh.product->imageUrl);
}

} // namespace

// One poll: what it was started with and the last reply it got.
struct BuyerSurfaceModel::PollRun {
    // Copied from the model when the poll starts; the run counts as current only while the two
    // numbers match.
    quint64 generation = 0;
    // The chat turn the poll belongs to. A later turn stops the poll without its end step.
    int turn = 0;
    QDateTime deadline;
    QString intentID;
    bool search = false;
    // Must be set whenever `search` is false, because `pollEnded` then dereferences it unchecked.
    std::optional<CommerceIntent> intent; // picks polls only
    bool announce = false;
    // Stays none if every request failed, so both end steps have to cope with a missing reply.
    std::optional<CommerceIntentPicks> last;
};

// --- The poll loop ---

void BuyerSurfaceModel::pollPicks(const CommerceIntent& intent, bool announce)
{
    if (!live())
        return;
    auto run = std::make_shared<PollRun>();
    run->turn = m_turn;
    run->deadline = m_deps.clock->now().addMSecs(std::chrono::milliseconds(kPicksDeadline).count());
    run->intentID = intent.id;
    run->intent = intent;
    run->announce = announce;
    startPoll(run);
}

void BuyerSurfaceModel::pollSearch(const QString& intentID)
{
    if (!live())
        return;
    // Raised here because a search poll touches this flag nowhere else until `finishSearch` lowers
    // it; `pollReplied` updates it only for picks polls.
    setPicksPending(true);
    auto run = std::make_shared<PollRun>();
    run->turn = m_turn;
    run->deadline = m_deps.clock->now().addMSecs(std::chrono::milliseconds(kSearchDeadline).count());
    run->intentID = intentID;
    run->search = true;
    startPoll(run);
}

void BuyerSurfaceModel::cancelPicksPoll()
{
    // Cancelling the wait stops a wake-up that is still to come. A request already sent cannot be
    // recalled here, so raising the number is what makes its reply stale.
    m_picksPoll.wait.cancel();
    m_picksPoll.wait = {};
    ++m_picksPoll.generation;
    m_picksPoll.running = false;
}

void BuyerSurfaceModel::startPoll(const std::shared_ptr<PollRun>& run)
{
    // The cancel must come before the number is read: if it goes from 4 to 5, the run has to carry
    // 5, or its first wake-up would find it stale.
    cancelPicksPoll();
    run->generation = m_picksPoll.generation;
    m_picksPoll.running = true;
    pollWait(run);
}

bool BuyerSurfaceModel::pollStale(const PollRun& run) const
{
    return !live() || run.generation != m_picksPoll.generation;
}

void BuyerSurfaceModel::pollWait(const std::shared_ptr<PollRun>& run)
{
    // The wait comes before the first request too, so nothing is fetched until 2 s after the
    // start. Passing the deadline runs the end step with whatever reply came last.
    if (m_deps.clock->now() >= run->deadline) {
        pollEnded(run);
        return;
    }
    // Tied to the model: the wake-up goes with it.
    m_picksPoll.wait = m_deps.scheduler->after(kPollInterval, this, [this, run] { pollWoke(run); });
}

void BuyerSurfaceModel::pollWoke(const std::shared_ptr<PollRun>& run)
{
    if (pollStale(*run))
        return;
    // The user has moved on, or there is nobody to ask: the poll stops quietly, and no end step
    // changes the newer turn's picks or chat.
    if (m_turn != run->turn || !m_deps.client) {
        m_picksPoll.running = false;
        return;
    }
    // The request is not tied to the model as the timer is, so its reply may come after the model
    // is deleted; the guarded pointer then reads null.
    QPointer<BuyerSurfaceModel> self(this);
    m_deps.client->fetchIntentPicks(run->intentID, [self, run](std::optional<CommerceIntentPicks> reply) {
        if (self)
            self->pollReplied(run, reply);
    });
}

void BuyerSurfaceModel::pollReplied(const std::shared_ptr<PollRun>& run,
                                    const std::optional<CommerceIntentPicks>& reply)
{
    // Both checks are repeated because a stop, a new poll or a new turn can happen while the
    // request is out.
    if (pollStale(*run))
        return;
    if (m_turn != run->turn) {
        m_picksPoll.running = false;
        return;
    }
    // A failed request does not end the poll: `last` keeps the earlier reply, and the next try
    // follows until the deadline.
    if (!reply) {
        pollWait(run);
        return;
    }
    run->last = reply;
    // A picks poll shows each reply as it comes. A search poll only stores it, so the picks on
    // screen stay put until the search ends.
    if (!run->search) {
        mergePolledPicks(reply->picks.value_or(QList<CommerceBuyerPick>{}), *reply);
        // `webPending` wins over `pending` for what the window shows. With `webPending` false and
        // `pending` true, the window stops saying more is coming while the poll itself goes on.
        setPicksPending(reply->webPending.value_or(reply->pending.value_or(false)));
    }
    // A reply without `pending` counts as finished.
    if (reply->pending.value_or(false))
        pollWait(run);
    else
        pollEnded(run);
}

void BuyerSurfaceModel::pollEnded(const std::shared_ptr<PollRun>& run)
{
    if (pollStale(*run))
        return;
    // Cleared before the end step, so that a poll started from within it, for instance through
    // `onNoPicks`, is not marked as stopped afterwards.
    m_picksPoll.running = false;
    m_picksPoll.wait = {};
    if (!run->search)
        finishPicksPoll(run->last, *run->intent, run->announce);
    else if (m_turn == run->turn)
        finishSearch(run->last);
}

// --- Replies ---

std::optional<BuyerSearchNote> BuyerSurfaceModel::takeNote(const std::optional<BuyerSearchNote>& note)
{
    // Successive replies can carry the same note, so its id decides whether it was said. Taking a
    // note uses it up: a second call with the same id gives none, and callers must keep the
    // result.
    if (!note || note->text.isEmpty() || m_saidNotes.contains(note->id))
        return std::nullopt;
    m_saidNotes.insert(note->id);
    return note;
}

void BuyerSurfaceModel::appendLine(const std::optional<ChatMessage>& line)
{
    if (line)
        appendChat(*line);
}

bool BuyerSurfaceModel::holdsOrder(const BuyerPurchase& purchase)
{
    // A settled confirmation counts even when no order is recorded yet.
    const auto& confirm = purchase.block().lastConfirmResponse();
    return purchase.orderMayExist() || purchase.order() || (confirm && confirm->settled);
}

// Compares against `m_knownPicks`, so it has to run before the new versions are stored there. A
// pick not known yet is no change, and an empty new note is ignored.
QList<CommerceBuyerPick> BuyerSurfaceModel::storeChangedPicks(const QList<CommerceBuyerPick>& picks) const
{
    QList<CommerceBuyerPick> changed;
    for (const CommerceBuyerPick& p : picks) {
        const auto known = m_knownPicks.constFind(p.id());
        if (known != m_knownPicks.cend() && filled(p.storeNote) && known->storeNote != p.storeNote)
            changed.append(p);
    }
    return changed;
}

void BuyerSurfaceModel::mergePolledPicks(const QList<CommerceBuyerPick>& polled, const CommerceIntentPicks& reply)
{
    // The picks shown keep their places; new ones follow while there is room.
    const QList<CommerceBuyerPick> merged = keptPicks(mergePicks(m_picks, polled));
    const qsizetype shownBefore = m_picks.size();
    const std::optional<BuyerSearchNote> note = takeNote(reply.note);
    // Nothing visible changed, so known versions, purchases and loads are left alone; a new note
    // is still said.
    if (merged == m_picks) {
        appendLine(noteLine(note));
        return;
    }
    {
        Step step(this);
        dropStaleDetails(merged);
        // Worked out before the loop below overwrites the known versions; afterwards the notes
        // would match and purchases of the old store would be kept.
        const QList<CommerceBuyerPick> storeChanged = storeChangedPicks(merged);
        for (const CommerceBuyerPick& p : merged) {
            const auto known = m_knownPicks.constFind(p.id());
            if (known == m_knownPicks.cend() || replacesKnown(*known, p) || holds(storeChanged, p.id()))
                m_knownPicks.insert(p.id(), p);
        }
        // The inserts above bypass `assign`, so the change has to be noted by hand.
        touch();
        // A purchase of the old store, or of a pick the window now draws otherwise (its title, price, variant),
        // starts again from the pick as drawn, unless it may have ordered: dropping that one would forget the order
        // and let the user buy a second time.
        for (const CommerceBuyerPick& p : merged) {
            BuyerPurchase* old = m_purchases.value(p.id());
            if (!old || old->isBusy() || holdsOrder(*old))
                continue;
            if (!holds(storeChanged, p.id()) && buyerShownPurchase(old->pick()) == buyerShownPurchase(p))
                continue;
            // The purchase leaves the map before a new one may be made under the same id, and is
            // deleted later because it may still be on the call stack.
            old->stopPolling();
            m_purchases.remove(p.id());
            old->deleteLater();
            touch();
            // The buy sheet is open on this very pick and needs a purchase to show, so a new one
            // starts at once.
            if (m_buySheetPickID == p.id())
                purchase(p);
        }
    }
    {
        Step step(this, 250);
        setPicks(merged);
    }
    // Shown picks keep their places, so the growth of the list is the number of new ones: 3 shown
    // and 5 merged says 2 more. A list already at its cap grows by 0 and adds no such line.
    const qsizetype added = merged.size() - shownBefore;
    const QString showing = added >= 1 ? showingText(int(merged.size())) : QString();
    if (note)
        appendLine(noteLine(note, showing));
    else if (added >= 1)
        appendChat(ChatMessage::make(ChatMessage::Role::agent, foundMore(added), showing));
    loadDetails();
}

void BuyerSurfaceModel::finishPicksPoll(const std::optional<CommerceIntentPicks>& last, const CommerceIntent& intent,
                                        bool announce)
{
    Step step(this);
    setPicksPending(false);
    // Picks on screen need no settling; the rest decides how to explain an empty list.
    if (!m_picks.isEmpty())
        return;
    const QString asked = last ? trimmed(last->question.value_or(QString())) : QString();
    if (!asked.isEmpty()) {
        appendLine(noteLine(takeNote(last->note)));
        appendChat(ChatMessage::make(ChatMessage::Role::agent, asked));
        const QStringList options = optionLabels(last->questionOptions.value_or(QList<CommerceIntentPicksOption>{}));
        // Without options the question stays a plain chat line, and no pending question is stored.
        if (!options.isEmpty())
            assign(m_question, std::optional<PendingQuestion>(PendingQuestion{asked, options}));
        return;
    }
    // A "ban" note already explains the empty list; it is not handed on as a request without picks.
    const bool banned = last && last->note && last->note->kind == BuyerSearchNote::kKindBan;
    if (announce && !banned && m_prepared && onNoPicks)
        onNoPicks(intent, *m_prepared);
}

void BuyerSurfaceModel::showSearchPicks(const QList<CommerceBuyerPick>& picks)
{
    {
        Step step(this);
        // Unlike a merge, a search overwrites known versions without comparing them, as
        // `resolvePick` would otherwise go on returning the old ones.
        for (const CommerceBuyerPick& p : picks)
            m_knownPicks.insert(p.id(), p);
        touch();
    }
    Step step(this, 250);
    setPicks(picks);
}

void BuyerSurfaceModel::finishSearch(const std::optional<CommerceIntentPicks>& last)
{
    setPicksPending(false);
    // Either the search was still running when the poll ended, or a replacing reply does not say
    // whether it finished. Neither is a final list, so the picks stay.
    if (last
        && (last->pending.value_or(false) || (last->replacesPicks.value_or(false) && !last->pending.has_value()))) {
        appendChat(ChatMessage::make(ChatMessage::Role::agent, kSearchUnchanged));
        return;
    }
    // Requires an explicit `pending` of false. An empty list is accepted here and clears the
    // window.
    if (last && last->replacesPicks.value_or(false) && last->pending == false && last->picks) {
        const QList<CommerceBuyerPick> replacing = keptPicks(*last->picks);
        // Read before the list is replaced, since the selected pick's old place cannot be found
        // afterwards.
        const std::optional<int> index = selectedIndex();
        dropStaleDetails(replacing);
        showSearchPicks(replacing);
        Step step(this);
        assign(m_question, std::optional<PendingQuestion>());
        assign(m_highlightedPickID, std::optional<QString>());
        setHighlightedSection(std::nullopt);
        if (m_leadPickID && !holds(replacing, *m_leadPickID))
            assign(m_leadPickID, std::optional<QString>());
        if (m_selectedPickID && !holds(replacing, *m_selectedPickID)) {
            // `reselectAfter` needs at least one pick, so an empty list drops the selection and
            // leaves the product page instead.
            if (replacing.isEmpty()) {
                assign(m_selectedPickID, std::optional<QString>());
                if (m_screen == Screen::detail)
                    assign(m_screen, Screen::all);
            } else {
                reselectAfter(replacing, index);
            }
        }
        const QString showing = showingText(int(replacing.size()));
        // Tests the reply's note, not the taken one, so a note said before does not bring in the
        // search reply text instead.
        if (last->note) {
            appendLine(noteLine(takeNote(last->note), showing));
        } else {
            const QString said = last->searchReply.value_or(replacing.isEmpty() ? kNoMatch : kUpdated);
            appendChat(ChatMessage::make(ChatMessage::Role::agent, said, showing));
        }
        loadDetails();
        return;
    }
    // Reached when no reply came at all, or when the reply does not claim to replace the picks.
    const QList<CommerceBuyerPick> found = keptPicks(last ? last->picks.value_or(QList<CommerceBuyerPick>{})
                                                          : QList<CommerceBuyerPick>{});
    // Counts by id against the picks still on screen. With A and B shown and A, B, C found, one is
    // new, yet the line about what is showing counts all three.
    const qsizetype added = std::ranges::count_if(found, [this](const CommerceBuyerPick& p) {
        return !holds(m_picks, p.id());
    });
    const std::optional<BuyerSearchNote> note = last ? takeNote(last->note) : std::nullopt;
    // Without a new id the shown list stays, even if the reply orders its picks differently.
    if (added == 0) {
        if (note)
            appendLine(noteLine(note));
        else
            appendChat(ChatMessage::make(ChatMessage::Role::agent,
                                         (last ? last->searchReply : std::nullopt).value_or(kSearchUnchanged)));
        return;
    }
    showSearchPicks(found);
    Step step(this);
    assign(m_highlightedPickID, std::optional<QString>());
    const QString showing = showingText(int(found.size()));
    if (note)
        appendLine(noteLine(note, showing));
    else
        appendChat(ChatMessage::make(ChatMessage::Role::agent, foundMore(added), showing));
    loadDetails();
}

// --- Picks a chat reply re-ranked ---

void BuyerSurfaceModel::reselectAfter(const QList<CommerceBuyerPick>& picks, std::optional<int> index)
{
    // `picks` must not be empty, or the index would be -1. Old place 4 in a new list of 3 gives 2,
    // the last pick; with no old place the first is taken.
    const int at = std::min(int(picks.size()) - 1, index.value_or(0));
    assign(m_selectedPickID, std::optional<QString>(picks.at(at).id()));
}

std::optional<CommerceBuyerPick> BuyerSurfaceModel::resolvePick(const QString& id,
                                                                const QList<CommerceBuyerPick>& replyPicks) const
{
    // The known version comes first because it is the one the window already shows; a ranked
    // candidate is turned into a pick only as a last resort.
    if (const auto known = m_knownPicks.constFind(id); known != m_knownPicks.cend())
        return *known;
    for (const CommerceBuyerPick& p : replyPicks) {
        if (p.id() == id)
            return p;
    }
    for (const CommerceRankedCandidate& candidate : m_ranked) {
        if (candidate.id == id)
            return pickFromCandidate(candidate);
    }
    return std::nullopt;
}

void BuyerSurfaceModel::applyRefinedPicks(const QStringList& ids, const QList<CommerceBuyerPick>& picks)
{
    const QStringList wanted = ids.isEmpty() ? pickIDs(picks) : ids;
    // A reply that names no picks leaves the window as it is.
    if (wanted.isEmpty())
        return;
    QList<CommerceBuyerPick> resolved;
    for (const QString& id : wanted) {
        // The cap counts resolved picks, not ids, so an id that resolves to nothing is skipped and
        // takes no room.
        if (resolved.size() == kMaxPicksKept)
            break;
        if (std::optional<CommerceBuyerPick> p = resolvePick(id, picks))
            resolved.append(std::move(*p));
    }
    const std::optional<int> index = selectedIndex();
    {
        Step step(this);
        for (const CommerceBuyerPick& p : std::as_const(resolved)) {
            // Only adds what is missing: a rerank changes the order, not the version already
            // known.
            if (!m_knownPicks.contains(p.id()))
                m_knownPicks.insert(p.id(), p);
        }
        touch();
    }
    {
        Step step(this, 250);
        setPicks(resolved);
    }
    Step step(this);
    if (m_leadPickID && !holds(resolved, *m_leadPickID))
        assign(m_leadPickID, std::optional<QString>());
    // The selection moves only while the product page is open, to the pick now at the old place.
    if (m_screen == Screen::detail && m_selectedPickID && !holds(resolved, *m_selectedPickID)) {
        if (resolved.isEmpty())
            assign(m_screen, Screen::all);
        else
            reselectAfter(resolved, index);
    }
    loadDetails();
}

} // namespace orvane
