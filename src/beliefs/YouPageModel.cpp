/*
 * Keeps the load state behind a page of expertise items and works out what that page draws from
 * it. A load raises the loading mark, sends a request tagged with a counter, and applies the reply
 * in a later turn unless a newer load has started; an account change clears the old data first and
 * then loads. The drawn fields change through publish, except in remove, which has a second signal
 * to send. Groups, body and age line are computed from those fields on each call, while flags stay
 * in the store.
 */
#include "beliefs/YouPageModel.h"

#include "engine/EngineClient.h"
#include "engine/FlagOutcome.h"
#include "flags/ExpertiseFlagStore.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/strict/TextOrder.h"
#include "foundation/time/RelativeAge.h"
#include "session/AuthSessionStore.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <iterator>

namespace orvane {

YouPageModel::YouPageModel(EngineClient& engine, ExpertiseFlagStore& store, NotificationBus& notifications,
                           QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_store(store)
{
    // The model is the observer's context, so the observer goes with it.
    notifications.observe(QString::fromLatin1(kAuthStateChangedNotification), this,
                          [this](const QVariantMap&) { accountChanged(); });
    // Flags are not copied into the model, so the store's signal is passed on; without it nothing
    // would tell the page to ask rowState again.
    connect(&store, &FlagStore::changed, this, &YouPageModel::changed);
}

template <class T>
void YouPageModel::publish(T& member, const T& value)
{
    // An equal value sends nothing, so calling load() again while one is running adds no
    // changed().
    if (member == value)
        return;
    member = value;
    emit changed();
}

void YouPageModel::load()
{
    publish(m_loading, true);
    publish(m_failed, false);
    // With loads 1 and 2 both under way the counter reads 2, so reply 1 fails the check in apply
    // whichever arrives first.
    const qint64 id = ++m_loadID;
    QPointer<YouPageModel> self(this);
    m_engine.request<UserExpertiseResponse>(
        QStringLiteral("GET"), QString::fromLatin1(kPath), std::nullopt, RequestTimeout::s10, true, {},
        [self, id](RequestOutcome<UserExpertiseResponse> outcome) {
            if (!self)
                return;
            // Applied in a task of its own, after whatever was queued before the reply; dropped with the model.
            QMetaObject::invokeMethod(
                self.data(), [self, id, outcome = std::move(outcome)] { self->apply(id, outcome); },
                Qt::QueuedConnection);
        });
}

void YouPageModel::apply(qint64 loadID, const RequestOutcome<UserExpertiseResponse>& outcome)
{
    // A newer load owns the page.
    if (loadID != m_loadID)
        return;
    publish(m_loading, false);
    if (!outcome) {
        // What went wrong is not shown; the time and the pending mark of the last reply stay.
        publish(m_items, {});
        publish(m_failed, true);
        return;
    }
    // m_failed needs no reset here, since load() cleared it before the request went out.
    publish(m_items, outcome->items);
    publish(m_generatedAt, outcome->generated_at);
    publish(m_pending, outcome->status == QLatin1String("pending"));
}

void YouPageModel::accountChanged()
{
    // Another account's items never show while the new ones load.
    publish(m_items, {});
    publish(m_generatedAt, std::optional<QString>());
    publish(m_pending, false);
    // This also raises the load number, so a reply still on its way for the previous account is
    // dropped.
    load();
}

QList<YouPageModel::Group> YouPageModel::grouped(const QList<ExpertiseItem>& items)
{
    const QString other = QString::fromLatin1(kOtherTitle);
    QList<Group> groups;
    QHash<QString, qsizetype> index;
    for (const ExpertiseItem& item : items) {
        const QString title = item.category && !item.category->isEmpty() ? ExpertiseItem::categoryTitle(*item.category)
                                                                         : other;
        auto found = index.constFind(title);
        if (found == index.cend()) {
            // The size before the append is the new group's position. These positions hold only
            // until the sort below moves the groups.
            found = index.insert(title, groups.size());
            groups.append({title, {}});
        }
        groups[*found].items.append(item);
    }
    std::stable_sort(groups.begin(), groups.end(), [&other](const Group& a, const Group& b) {
        // Titles that arrive as Work, Other, Art come out as Art, Work, Other. Comparing "Other"
        // with itself gives false, as a strict ordering requires.
        if (a.title == other || b.title == other)
            return b.title == other && a.title != other;
        return strict::textLess(a.title, b.title);
    });
    return groups;
}

void YouPageModel::remove(const ExpertiseItem& item)
{
    QList<ExpertiseItem> kept;
    kept.reserve(m_items.size());
    std::copy_if(m_items.cbegin(), m_items.cend(), std::back_inserter(kept),
                 [&item](const ExpertiseItem& candidate) { return candidate.id != item.id; });
    // No item had this id, so neither signal is sent.
    if (kept.size() == m_items.size())
        return;
    m_items = kept;
    // The list is already shorter when removed() runs, so a listener must take the id from the
    // signal and not look for the item here.
    emit removed(item.id);
    emit changed();
}

YouPageModel::Body YouPageModel::body() const
{
    if (m_loading)
        return Body::spinner;
    if (m_failed)
        return Body::failed;
    // Checked before the items: a pending reply that carries some still shows the pending text.
    if (m_pending)
        return Body::pending;
    return m_items.isEmpty() ? Body::empty : Body::list;
}

std::optional<QString> YouPageModel::updatedText(const QDateTime& now) const
{
    // The time of the last reply outlives a failed load, so the marks have to be checked as well
    // as the time.
    if (m_loading || m_failed || m_pending || !m_generatedAt)
        return std::nullopt;
    // A time that does not read would say "Updated Never" over a fresh list: no line then.
    const std::optional<QDateTime> generated = parseISODate(m_generatedAt);
    if (!generated)
        return std::nullopt;
    return QStringLiteral("Updated ") + relativeAge(generated, now);
}

ExpertiseRowState YouPageModel::rowState(const ExpertiseItem& item) const
{
    return {item, true, m_store.flaggedReason(item), m_store.flaggedNote(item), m_store.isRefused(item)};
}

void YouPageModel::flag(const ExpertiseItem& item, ExpertiseFlagReason reason, const std::optional<QString>& note)
{
    QPointer<YouPageModel> self(this);
    // The callback holds its own copies of the item and reason, because the answer may come after
    // the caller's are gone. Any other outcome leaves the list as it was.
    m_store.flag(item, reason, note, [self, item, reason](FlagOutcome outcome) {
        if (self && outcome == FlagOutcome::recorded && dropsItem(reason))
            self->remove(item);
    });
}

} // namespace orvane
