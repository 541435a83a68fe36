/*
 * Holds the data behind the merges card: four lists with their load states, the error texts and
 * the ids now being decided. A loader sends its request with a reply made by replyFor, which drops
 * answers that belong to an older load or another account. A decision marks its id as busy, is
 * sent, and on its answer updates the rows and loads the affected lists again. State changes are
 * announced by changed(), from which the view redraws. A change of account empties the lists and
 * loads them afresh.
 */
#include "settings/MergesSectionModel.h"

#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/queue/OnGuiThread.h"
#include "graph/GraphViewModel.h"
#include "graph/IdentifierDisplay.h"
#include "graph/MergeStatusEntry.h"
#include "graph/NameSuggestion.h"
#include "graph/PendingMerge.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"

#include <QDateTime>

namespace orvane {

namespace {

// An outcome of the client as the card reads it: the value, or none after any failure.
template <class T>
std::function<void(RequestOutcome<T>)> orNone(MergesSectionModel::Reply<T> reply)
{
    // The reason for a failure is dropped here, because the card only tells a failed load from a
    // loaded one.
    return [reply = std::move(reply)](RequestOutcome<T> outcome) {
        reply(outcome ? std::optional<T>(std::move(*outcome)) : std::nullopt);
    };
}

template <class Row>
void removeByID(QList<Row>& rows, const QString& id)
{
    rows.removeIf([&id](const Row& row) { return row.id == id; });
}

} // namespace

MergesSectionModel::Deps MergesSectionModel::Deps::live(EngineClient& engine)
{
    Deps deps;
    // The callbacks outlive this call, so they hold a guarded pointer and do nothing once the
    // client is destroyed.
    QPointer<EngineClient> client(&engine);
    deps.currentAccount = &currentSessionAccount;
    deps.fetchNameSuggestions = [client](Reply<QList<NameSuggestion>> reply) {
        if (client)
            client->fetchNameSuggestions(orNone(std::move(reply)));
    };
    deps.fetchPendingMerges = [client](Reply<QList<PendingMerge>> reply) {
        if (client)
            client->fetchPendingMerges(orNone(std::move(reply)));
    };
    deps.fetchPersons = [client](Reply<QList<PersonInfo>> reply) {
        if (!client)
            return;
        // The persons come wrapped in a response object, so orNone does not fit: the list is taken
        // out here, and any failure again becomes none.
        client->request<PersonsListResponse>(
            QStringLiteral("GET"), QStringLiteral("/persons/list"), std::nullopt, RequestTimeout::s10, true, {},
            [reply = std::move(reply)](RequestOutcome<PersonsListResponse> outcome) {
                reply(outcome ? std::optional(std::move(outcome->persons)) : std::nullopt);
            });
    };
    deps.fetchMerges = [client](const QString& status, int limit, int offset, Reply<MergesListResponse> reply) {
        if (client)
            client->fetchMerges(status, limit, offset, orNone(std::move(reply)));
    };
    deps.acceptMerge = [client](const QString& id, bool accept, Decided done) {
        if (client)
            client->acceptMerge(id, accept, std::move(done));
    };
    deps.reconsiderMerge = [client](const QString& id, Decided done) {
        if (client)
            client->reconsiderMerge(id, std::move(done));
    };
    deps.acceptNameSuggestion = [client](const QString& id, bool accept, Decided done) {
        if (client)
            client->acceptNameSuggestion(id, accept, std::move(done));
    };
    deps.refreshGraph = [] { GraphViewModel::shared().refresh(QDateTime::currentDateTimeUtc()); };
    return deps;
}

// One table for the three merge decisions: the text for a failure, the member that receives it and
// the lists to load afterwards. errorField is a pointer to member, which lets the same code in
// runMergeAction write either the pending or the dismissed message.
MergesSectionModel::ActionRule MergesSectionModel::actionRule(MergeAction action)
{
    switch (action) {
    case MergeAction::accept:
        return {kMergeFailed,
                &MergesSectionModel::m_actionError,
                {MergeList::pending, MergeList::linked, MergeList::dismissed, MergeList::names}};
    // Dismiss and reconsider move a suggestion between two lists, so only those two are loaded
    // again, whereas accept loads all four.
    case MergeAction::dismiss:
        return {kDismissFailed, &MergesSectionModel::m_actionError, {MergeList::pending, MergeList::dismissed}};
    case MergeAction::reconsider:
        return {
            kReconsiderFailed, &MergesSectionModel::m_dismissedActionError, {MergeList::pending, MergeList::dismissed}};
    }
    Q_UNREACHABLE();
}

// deps is moved from by the first initialiser, so the later ones read m_deps, which therefore has
// to be declared before m_bus and m_account.
MergesSectionModel::MergesSectionModel(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_bus(m_deps.bus ? m_deps.bus : &NotificationBus::defaultBus())
    , m_account(currentAccount())
{
    m_bus->observe(QString::fromLatin1(kAuthStateChangedNotification), this,
                   [this](const QVariantMap&) { accountChanged(); });
}

std::optional<QString> MergesSectionModel::currentAccount() const
{
    // When the function is not set, the account reads as none.
    return m_deps.currentAccount ? m_deps.currentAccount() : std::nullopt;
}

// Wraps apply in a reply that takes effect only while it is still wanted. The generation is read
// during this call, so a loader has to raise it beforehand: if a second load raises it from 4 to
// 5, the first answer still expects 4 and is dropped. The guard does the same for the account.
template <class T>
MergesSectionModel::Reply<T> MergesSectionModel::replyFor(
    int MergesSectionModel::*generation, std::function<void(MergesSectionModel&, std::optional<T>)> apply)
{
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentAccount);
    // The model is held by a QPointer because the answer may arrive after the model is gone.
    return [self = QPointer(this), generation, expected = this->*generation, guard,
            apply = std::move(apply)](std::optional<T> value) {
        onGuiThread(self, [generation, expected, guard, apply, value = std::move(value)](MergesSectionModel& model) {
            if (model.*generation != expected || !guard.holdsFor(model.m_account))
                return;
            apply(model, value);
            // Sent for failures too, so the apply functions only set state and do not emit.
            emit model.changed();
        });
    };
}

// Clears the messages that decisions left behind. The loaders do not touch them, so a failure text
// outlives the reload that follows the decision and goes with the next full refresh.
void MergesSectionModel::refreshAll()
{
    m_actionError.reset();
    m_dismissedActionError.reset();
    m_namesError.reset();
    loadNameSuggestions();
    loadPendingMerges();
    loadLinkedPersons();
    loadDismissed();
}

// The four loaders share this order: raise the generation, mark the list as loading, announce it,
// then fetch with replyFor. The rows held stay until an answer replaces them, so a reload does not
// blank the list.
void MergesSectionModel::loadNameSuggestions()
{
    ++m_namesGeneration;
    m_namesLoad = MergeListLoad::loading;
    emit changed();
    m_deps.fetchNameSuggestions(
        replyFor<QList<NameSuggestion>>(&MergesSectionModel::m_namesGeneration,
                                        [](MergesSectionModel& model, std::optional<QList<NameSuggestion>> names) {
                                            if (!names) {
                                                // The names held stay, and listBlock goes on showing
                                                // them.
                                                model.m_namesLoad = MergeListLoad::failed;
                                                return;
                                            }
                                            model.m_nameSuggestions = std::move(*names);
                                            model.m_namesLoad = MergeListLoad::loaded;
                                        }));
}

void MergesSectionModel::loadPendingMerges()
{
    ++m_pendingGeneration;
    m_pendingLoad = MergeListLoad::loading;
    emit changed();
    m_deps.fetchPendingMerges(
        replyFor<QList<PendingMerge>>(&MergesSectionModel::m_pendingGeneration,
                                      [](MergesSectionModel& model, std::optional<QList<PendingMerge>> merges) {
                                          if (!merges) {
                                              // The merges held stay here as well, but listBlock
                                              // puts the error line in their place.
                                              model.m_pendingLoad = MergeListLoad::failed;
                                              return;
                                          }
                                          model.m_pendingMerges = std::move(*merges);
                                          model.m_pendingLoad = MergeListLoad::loaded;
                                      }));
}

void MergesSectionModel::loadLinkedPersons()
{
    ++m_linkedGeneration;
    m_linkedLoad = MergeListLoad::loading;
    emit changed();
    m_deps.fetchPersons(
        replyFor<QList<PersonInfo>>(&MergesSectionModel::m_linkedGeneration,
                                    [](MergesSectionModel& model, std::optional<QList<PersonInfo>> persons) {
                                        if (!persons) {
                                            model.m_linkedLoad = MergeListLoad::failed;
                                            return;
                                        }
                                        // Linked: at least two handles that are not the same one written twice.
                                        QList<PersonInfo> linked;
                                        for (PersonInfo& person : *persons) {
                                            if (IdentifierDisplay::deduplicated(person.identifiers).size() >= 2)
                                                linked.append(std::move(person));
                                        }
                                        // Counted before the cut: with a cap of 200, 260 linked
                                        // people give a total of 260 and 200 held, from which
                                        // linkedFooter gets its 60.
                                        model.m_linkedTotal = int(linked.size());
                                        if (linked.size() > kRowCap)
                                            linked.resize(kRowCap);
                                        model.m_linkedPersons = std::move(linked);
                                        model.m_linkedLoad = MergeListLoad::loaded;
                                    }));
}

void MergesSectionModel::loadDismissed()
{
    ++m_dismissedGeneration;
    m_dismissedLoad = MergeListLoad::loading;
    // A further page still on its way is now stale, and its dropped answer would not reset this
    // flag.
    m_loadingMoreDismissed = false;
    m_moreDismissedFailed = false;
    emit changed();
    m_deps.fetchMerges(
        QString::fromLatin1(kDismissedStatus), kDismissedPageSize, 0,
        replyFor<MergesListResponse>(&MergesSectionModel::m_dismissedGeneration,
                                     [](MergesSectionModel& model, std::optional<MergesListResponse> page) {
                                         // Cleared on the answer and not on the request, so the
                                         // old rows stay visible during the load. After a failure
                                         // the list is empty, which is what makes listBlock show
                                         // the error line for it.
                                         model.m_dismissed = {};
                                         if (!page) {
                                             model.m_dismissedLoad = MergeListLoad::failed;
                                             return;
                                         }
                                         model.takeDismissedPage(*page);
                                         model.m_dismissedLoad = MergeListLoad::loaded;
                                     }));
}

void MergesSectionModel::loadMoreDismissed()
{
    // The first page has to be loaded: while it is fetched again, hasMore and consumed still
    // describe the old rows. The flag stops a second click from asking for the same offset twice.
    if (!m_dismissed.hasMore || m_loadingMoreDismissed || m_dismissedLoad != MergeListLoad::loaded)
        return;
    // The generation is not raised here, as the page extends the current list; a loadDismissed in
    // the meantime raises it and so makes this page stale.
    m_loadingMoreDismissed = true;
    m_moreDismissedFailed = false;
    emit changed();
    m_deps.fetchMerges(
        QString::fromLatin1(kDismissedStatus), kDismissedPageSize, m_dismissed.consumed,
        replyFor<MergesListResponse>(&MergesSectionModel::m_dismissedGeneration,
                                     [](MergesSectionModel& model, std::optional<MergesListResponse> page) {
                                         model.m_loadingMoreDismissed = false;
                                         // The same offset is asked again next time.
                                         if (!page) {
                                             model.m_moreDismissedFailed = true;
                                             return;
                                         }
                                         model.takeDismissedPage(*page);
                                     }));
}

void MergesSectionModel::takeDismissedPage(const MergesListResponse& page)
{
    QList<MergeStatusEntry>& rows = m_dismissed.rows;
    QSet<QString> held;
    for (const MergeStatusEntry& row : std::as_const(rows))
        held.insert(row.id);
    for (const MergeStatusEntry& entry : page.merges) {
        if (rows.size() >= kRowCap)
            break;
        if (held.contains(entry.id))
            continue;
        // Added during the loop so that an id occurring twice within one page is also caught.
        held.insert(entry.id);
        rows.append(entry);
    }
    // A missing has_more means that no page follows, and a list at the cap ends the paging even if
    // more exist.
    m_dismissed.hasMore = page.has_more.value_or(false) && rows.size() < kRowCap;
    // The next offset counts the entries received and not the rows kept: a page of 50 with 2
    // repeats adds 48 rows but moves the offset by 50.
    m_dismissed.consumed += int(page.merges.size());
}

void MergesSectionModel::acceptPending(const PendingMerge& merge)
{
    runMergeAction(MergeAction::accept, merge.id);
}

void MergesSectionModel::dismissPending(const PendingMerge& merge)
{
    runMergeAction(MergeAction::dismiss, merge.id);
}

void MergesSectionModel::reconsiderDismissed(const MergeStatusEntry& entry)
{
    runMergeAction(MergeAction::reconsider, entry.id);
}

// The common path of accept, dismiss and reconsider: mark the id as busy, send the decision, then
// settle the row, the message and the reloads when the answer comes.
void MergesSectionModel::runMergeAction(MergeAction action, const QString& id)
{
    // One decision per suggestion in flight: a second click sends nothing.
    if (m_busyMergeIDs.contains(id))
        return;
    // The set is shared with decideName, and the view reads it on redraw to present the row as
    // busy.
    m_busyMergeIDs.insert(id);
    emit changed();
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentAccount);
    Decided done = [self = QPointer(this), action, id, guard](bool succeeded) {
        onGuiThread(self, [action, id, guard, succeeded](MergesSectionModel& model) {
            // After a change of account nothing has to be undone, since accountChanged has already
            // emptied the busy set.
            if (!guard.holdsFor(model.m_account))
                return;
            const ActionRule rule = actionRule(action);
            model.m_busyMergeIDs.remove(id);
            if (succeeded)
                (model.*rule.errorField).reset();
            else
                model.*rule.errorField = QString::fromUtf8(rule.failureText);
            // The decided row goes now and does not wait for the reload. Reconsider takes it from
            // the dismissed list, the other two actions from the pending one.
            if (succeeded && action == MergeAction::reconsider)
                removeByID(model.m_dismissed.rows, id);
            else if (succeeded)
                removeByID(model.m_pendingMerges, id);
            emit model.changed();
            // Done after a failure too, so the lists are fetched again whichever way the decision
            // went.
            model.reload(rule.reloads);
        });
    };
    // Accept and dismiss are the same request and differ only in its flag.
    switch (action) {
    case MergeAction::accept:
    case MergeAction::dismiss:
        m_deps.acceptMerge(id, action == MergeAction::accept, std::move(done));
        return;
    case MergeAction::reconsider:
        m_deps.reconsiderMerge(id, std::move(done));
        return;
    }
}

// Runs like runMergeAction but for names: it has its own message, and the follow-up depends on
// whether the name was accepted.
void MergesSectionModel::decideName(const NameSuggestion& suggestion, bool accept)
{
    const QString id = suggestion.id;
    if (m_busyMergeIDs.contains(id))
        return;
    m_busyMergeIDs.insert(id);
    emit changed();
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentAccount);
    m_deps.acceptNameSuggestion(id, accept, [self = QPointer(this), id, accept, guard](bool succeeded) {
        onGuiThread(self, [id, accept, guard, succeeded](MergesSectionModel& model) {
            if (!guard.holdsFor(model.m_account))
                return;
            model.m_busyMergeIDs.remove(id);
            if (succeeded)
                model.m_namesError.reset();
            else
                model.m_namesError = QString::fromUtf8(accept ? kNameSaveFailed : kNameDismissFailed);
            // The row is still in the list at this point; its removal below is announced by the
            // changed() inside loadNameSuggestions.
            emit model.changed();
            if (succeeded) {
                removeByID(model.m_nameSuggestions, id);
                // Only an accepted name alters a person, so only then are the linked people and
                // the graph fetched again. refreshGraph may be left unset, hence the test.
                if (accept) {
                    model.loadLinkedPersons();
                    if (model.m_deps.refreshGraph)
                        model.m_deps.refreshGraph();
                }
            }
            model.loadNameSuggestions();
        });
    });
}

void MergesSectionModel::reload(const QList<MergeList>& lists)
{
    // Walks kMergeLists and not the argument, so the loads start in a fixed order and a list named
    // twice causes no second load.
    for (const MergeList list : kMergeLists) {
        if (!lists.contains(list))
            continue;
        switch (list) {
        case MergeList::pending:
            loadPendingMerges();
            break;
        case MergeList::linked:
            loadLinkedPersons();
            break;
        case MergeList::dismissed:
            loadDismissed();
            break;
        case MergeList::names:
            loadNameSuggestions();
            break;
        }
    }
}

bool MergesSectionModel::showsNamesBlock() const
{
    // Loading alone does not bring the block up: with no names held it appears only once names
    // arrive, the load fails or a decision fails.
    return !m_nameSuggestions.isEmpty() || m_namesLoad == MergeListLoad::failed || m_namesError.has_value();
}

void MergesSectionModel::expandLinked()
{
    if (m_showMoreLinked)
        return;
    m_showMoreLinked = true;
    emit changed();
}

void MergesSectionModel::selectPerson(const std::optional<PersonInfo>& person)
{
    // Ends the circle with the sheet, whose closing calls this with none. Choosing a person always
    // emits, even the same one again, so their sheet can be reopened.
    if (!person && !m_selectedPerson)
        return;
    m_selectedPerson = person;
    emit selectedPersonChanged();
    emit changed();
}

void MergesSectionModel::accountChanged()
{
    const std::optional<QString> current = currentAccount();
    // A notification that leaves the account the same keeps the lists and the requests under way.
    if (sameAccount(m_account, current))
        return;
    // Set before refreshAll, because the replies check their guard against m_account.
    m_account = current;
    m_pendingMerges.clear();
    m_linkedPersons.clear();
    m_linkedTotal = 0;
    m_dismissed = {};
    m_loadingMoreDismissed = false;
    m_moreDismissedFailed = false;
    m_nameSuggestions.clear();
    // Answers for the old account return before removing their id, so a busy mark would otherwise
    // stay for good.
    m_busyMergeIDs.clear();
    // Replies still out for the old account are stale whatever their account says.
    ++m_pendingGeneration;
    ++m_linkedGeneration;
    ++m_dismissedGeneration;
    ++m_namesGeneration;
    // Closes an open sheet, by way of selectedPersonChanged and the view's syncSheet.
    selectPerson(std::nullopt);
    refreshAll();
}

} // namespace orvane
