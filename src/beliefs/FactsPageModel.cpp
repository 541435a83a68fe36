/*
 * Fetches the beliefs and then, depending on the reply, the older rules or the learned facts, and
 * derives from them the state area and the texts the page draws. Control runs from load() through
 * getFor() to applyBeliefs(), which hands the same load number on to requestOlderRules() or
 * loadFacts(), so the whole chain counts as one load. Each apply step first compares that number
 * with m_loadID and drops a superseded reply. Members are written before changed() is emitted, so
 * a listener can read the model at once.
 */
#include "beliefs/FactsPageModel.h"

#include "engine/EngineClient.h"
#include "flags/FactFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "foundation/log/Log.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/queue/GuiTurn.h"
#include "foundation/state/AssignChanged.h"
#include "foundation/text/IcuRegex.h"
#include "session/AuthSessionStore.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

namespace {

const QString kBeliefsPath = QStringLiteral("/commerce/beliefs");
const QString kFactsPath = QStringLiteral("/commerce/facts");
// Only loadFacts() uses this path; the older rules always come from the plain one, whatever
// m_includeStale says.
const QString kStaleFactsPath = QStringLiteral("/commerce/facts?include_stale=true");

bool isNotFound(const RequestError& error)
{
    // get_if gives null when the error holds another alternative, so any failure that is not an
    // API error counts as a real failure and not as "not found".
    const auto* api = std::get_if<EngineAPIError>(&error);
    return api && api->kind == EngineAPIError::Kind::notFound;
}

// Sealed items stay in the lists; only their number is logged.
template <class Item>
void logSealed(const QList<Item>& items, const char* line)
{
    const auto sealed = std::count_if(items.cbegin(), items.cend(), [](const Item& item) { return item.isSealed(); });
    if (sealed > 0)
        systemLog(QString::fromLatin1(line).arg(sealed));
}

// A GET of this page: the 10-second class, sent again once after a time-out, its reply applied to `model` in a
// later turn of the GUI thread while the model still exists.
template <class T>
void getFor(FactsPageModel* model, EngineClient& engine, const QString& path,
            std::function<void(FactsPageModel&, const RequestOutcome<T>&)> apply)
{
    QPointer<QObject> owner(model);
    engine.request<T>(QStringLiteral("GET"), path, std::nullopt, RequestTimeout::s10, true, {},
                      [owner, apply = std::move(apply)](RequestOutcome<T> outcome) {
                          // Relies on the closure being dropped once `owner` is gone: the pointer
                          // is dereferenced without a test of its own.
                          runInLaterGuiTurn(owner, [owner, apply, outcome = std::move(outcome)] {
                              apply(*static_cast<FactsPageModel*>(owner.data()), outcome);
                          });
                      });
}

} // namespace

// Sends no request. m_loading starts out true, so the state area is the spinner until the first
// load has its answer.
FactsPageModel::FactsPageModel(EngineClient& engine, FactFlagStore& store, FeedbackVocabularyStore& vocabulary,
                               NotificationBus& notifications, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_store(store)
    , m_vocabulary(vocabulary)
{
    // Whoever posts it and whatever it says: the page may now belong to another account.
    notifications.observe(QString::fromLatin1(kAuthStateChangedNotification), this,
                          [this](const QVariantMap&) { resetForAccountChange(); });
}

QList<CommerceFact> FactsPageModel::visibleFacts() const
{
    // mid() stops at the end of a shorter list: 60 facts give 50 rows, 12 facts give all 12.
    return m_showAll ? m_facts : m_facts.mid(0, factsPageLimit);
}

// The order of the tests matters because the flags overlap. load() leaves the mode and the lists
// as they were, so the spinner is tested before them; a failed beliefs request leaves earlier
// facts in m_facts, so failure is tested before the facts.
FactsPageModel::StateArea FactsPageModel::stateArea() const
{
    if (m_loading)
        return StateArea::spinner;
    if (m_failed)
        return StateArea::failed;
    // Beliefs mode wins even with an empty list; the empty state belongs to facts mode.
    if (m_beliefsReady)
        return StateArea::beliefs;
    if (m_facts.isEmpty())
        return StateArea::empty;
    return StateArea::facts;
}

QString FactsPageModel::headerText() const
{
    return m_beliefsReady
               ? QStringLiteral(
                   "What Nembry believes about you, drawn from your own messages. Flag one that is wrong: it is "
                   "re-checked, and not stated again unless you say it again.")
               : QStringLiteral(
                   "What Nembry believes about you, drawn from your own messages. Flagging one does not delete "
                   "it \u2014 it records that we got it wrong.");
}

std::optional<QString> FactsPageModel::countText() const
{
    // No beliefs still reads "0 beliefs", unlike the facts, where an empty list gives no text.
    if (m_beliefsReady)
        return m_beliefs.size() == 1 ? QStringLiteral("1 belief") : QStringLiteral("%1 beliefs").arg(m_beliefs.size());
    if (m_facts.isEmpty())
        return std::nullopt;
    return m_facts.size() == 1 ? QStringLiteral("1 fact") : QStringLiteral("%1 facts").arg(m_facts.size());
}

std::optional<QString> FactsPageModel::showAllText() const
{
    // The limit itself needs no button: 50 facts give none, 51 give "Show all 51".
    if (m_showAll || m_facts.size() <= factsPageLimit)
        return std::nullopt;
    return QStringLiteral("Show all %1").arg(m_facts.size());
}

void FactsPageModel::appeared()
{
    m_vocabulary.loadIfNeeded();
    load();
}

void FactsPageModel::load()
{
    // The mode and its lists stay while the spinner shows.
    m_loading = true;
    m_failed = false;
    // A new number makes the replies of earlier loads stale without cancelling their requests. If
    // load 4 is still out when load 5 starts, its reply carries 4, finds m_loadID at 5 and is
    // dropped.
    const qint64 token = ++m_loadID;
    emit changed();
    getFor<CommerceBeliefsResponse>(this, m_engine, kBeliefsPath,
                                    [token](FactsPageModel& model,
                                            const RequestOutcome<CommerceBeliefsResponse>& outcome) {
                                        model.applyBeliefs(token, outcome);
                                    });
}

void FactsPageModel::applyBeliefs(qint64 token, const RequestOutcome<CommerceBeliefsResponse>& outcome)
{
    if (token != m_loadID)
        return;
    if (outcome && outcome->ready) {
        // A ready reply may leave out either list; a missing one counts as empty.
        m_beliefs = outcome->beliefs.value_or(QList<CommerceBelief>());
        m_headlines = outcome->headlines.value_or(QList<BeliefHeadline>());
        m_beliefsReady = true;
        m_loading = false;
        emit changed();
        logSealed(m_beliefs, "[Orvane] %1 beliefs arrived still sealed");
        // The spinner is already gone: the beliefs show without waiting for the older rules, which
        // join them under the same number.
        requestOlderRules(token);
        return;
    }
    // error() is read only when there is no value, which the order of this test ensures.
    if (outcome || isNotFound(outcome.error())) {
        // Not ready, or a service without beliefs: the facts instead, the spinner until they come.
        if (assignChanged(m_beliefsReady, false))
            emit changed();
        loadFacts(token);
        return;
    }
    // The error's own text is neither shown nor logged.
    bool any = assignChanged(m_beliefsReady, false);
    // `|=` evaluates its right side every time; with `||` a first change would skip the remaining
    // assignments.
    any |= assignChanged(m_loading, false);
    any |= assignChanged(m_failed, true);
    if (any)
        emit changed();
}

void FactsPageModel::loadFacts(qint64 token)
{
    getFor<CommerceFactsResponse>(this, m_engine, m_includeStale ? kStaleFactsPath : kFactsPath,
                                  [token](FactsPageModel& model, const RequestOutcome<CommerceFactsResponse>& outcome) {
                                      model.applyFacts(token, outcome);
                                  });
}

void FactsPageModel::applyFacts(qint64 token, const RequestOutcome<CommerceFactsResponse>& outcome)
{
    if (token != m_loadID)
        return;
    m_loading = false;
    if (outcome) {
        m_facts = outcome->facts;
    } else {
        // A failed facts request leaves no facts of an earlier load behind.
        m_facts.clear();
        m_failed = true;
    }
    emit changed();
    if (outcome)
        logSealed(m_facts, "[Orvane] %1 commerce facts arrived still sealed");
}

// Keeps the current number instead of taking a new one, so the beliefs stay on screen and requests
// under way remain valid. A load started before the reply arrives makes that reply stale.
void FactsPageModel::loadLegacyRules()
{
    requestOlderRules(m_loadID);
}

void FactsPageModel::requestOlderRules(qint64 token)
{
    getFor<CommerceFactsResponse>(this, m_engine, kFactsPath,
                                  [token](FactsPageModel& model, const RequestOutcome<CommerceFactsResponse>& outcome) {
                                      model.applyOlderRules(token, outcome);
                                  });
}

void FactsPageModel::applyOlderRules(qint64 token, const RequestOutcome<CommerceFactsResponse>& outcome)
{
    if (token != m_loadID)
        return;
    // `loading` and `failed` belong to the load itself.
    QList<CommerceFact> rules;
    // On failure `rules` stays empty, so rules from an earlier reply are removed as m_legacyFailed
    // turns true.
    if (outcome) {
        for (const CommerceFact& fact : outcome->facts) {
            if (!isBeliefFactKey(fact.fact_key))
                rules.append(fact);
        }
    }
    bool any = assignChanged(m_legacyRules, rules);
    any |= assignChanged(m_legacyFailed, !outcome.has_value());
    if (any)
        emit changed();
}

// Emits nothing itself: load() sets m_loading and m_failed and announces the whole change at once.
// Its new number also drops replies still on their way for the previous account.
void FactsPageModel::resetForAccountChange()
{
    m_facts.clear();
    m_beliefs.clear();
    m_headlines.clear();
    m_legacyRules.clear();
    m_legacyFailed = false;
    m_beliefsReady = false;
    m_showAll = false;
    load();
}

void FactsPageModel::setIncludeStale(bool includeStale)
{
    if (!assignChanged(m_includeStale, includeStale))
        return;
    emit changed();
    load();
}

void FactsPageModel::showAllFacts()
{
    // Holds across later loads; only resetForAccountChange() sets it back.
    if (assignChanged(m_showAll, true))
        emit changed();
}

bool FactsPageModel::isBeliefFactKey(const QString& factKey)
{
    static const IcuRegex pattern = IcuRegex::compile(QString::fromLatin1(olderRulePattern)).value();
    // ICU's `$` also matches before a final line break; the whole key must have the form.
    const auto match = pattern.firstMatch(factKey);
    // "abc:0123456789ab:89abcdef" has 25 characters and matches from 0 to 25, so it passes. With a
    // line break added the size is 26 while the match still ends at 25, so it does not.
    return match && match->start == 0 && match->end == factKey.size();
}

} // namespace orvane
