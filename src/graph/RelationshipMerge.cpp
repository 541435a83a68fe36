// Folding a person's per-channel rows into one record (Relationship::merged)
// and the per-person list (Relationship::aggregatedByPerson).

#include "graph/Relationship.h"

#include "foundation/strict/TextOrder.h"
#include "foundation/text/UnicodeText.h"
#include "graph/MessagingChannel.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace orvane {

namespace {

using Rows = std::span<const Relationship* const>;
using Count = qint64 Relationship::*;
using OptionalCount = std::optional<qint64> Relationship::*;
using OptionalText = std::optional<QString> Relationship::*;
using OptionalTopics = std::optional<QStringList> Relationship::*;

double score(const Relationship& r)
{
    return r.lifetime_score.value_or(0.0);
}

// Counts that large never come from the service; saturating keeps a bad reply
// from overflowing.
qint64 saturatedAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

qint64 sum(Rows rows, Count field)
{
    qint64 total = 0;
    for (const Relationship* r : rows)
        total = saturatedAdd(total, r->*field);
    return total;
}

std::optional<qint64> smallest(Rows rows, OptionalCount field)
{
    std::optional<qint64> result;
    for (const Relationship* r : rows) {
        if (const auto& value = r->*field; value && (!result || *value < *result))
            result = value;
    }
    return result;
}

bool all(Rows rows, bool Relationship::*field)
{
    return std::all_of(rows.begin(), rows.end(), [field](const Relationship* r) { return r->*field; });
}

bool any(Rows rows, bool Relationship::*field)
{
    return std::any_of(rows.begin(), rows.end(), [field](const Relationship* r) { return r->*field; });
}

// Times are compared as the texts the service sent, never parsed; of equal
// texts the first stays.
std::optional<QString> earliestText(Rows rows, OptionalText field)
{
    const std::optional<QString>* result = nullptr;
    for (const Relationship* r : rows) {
        if (const auto& value = r->*field; value && (!result || strict::textLess(*value, **result)))
            result = &value;
    }
    return result ? *result : std::nullopt;
}

std::optional<QString> latestText(Rows rows, OptionalText field)
{
    const std::optional<QString>* result = nullptr;
    for (const Relationship* r : rows) {
        if (const auto& value = r->*field; value && (!result || strict::textLess(**result, *value)))
            result = &value;
    }
    return result ? *result : std::nullopt;
}

std::optional<QString> firstNonEmpty(Rows rows, OptionalText field)
{
    for (const Relationship* r : rows) {
        if (const auto& value = r->*field) {
            if (QString text = trimmed(*value); !text.isEmpty())
                return text;
        }
    }
    return std::nullopt;
}

// Trimmed texts, blanks dropped, one spelling per text whatever its letter case
// (the first seen), in order of first appearance.
class DistinctTexts {
public:
    void add(const QString& text)
    {
        QString t = trimmed(text);
        if (t.isEmpty())
            return;
        if (m_keySet.isEmpty()) {
            // A person's lists are short: a plain scan, and the same spelling again
            // (a topic on every channel) needs no case mapping.
            if (m_texts.contains(t))
                return;
            Entry entry = entryOf(t);
            if (std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const Entry& e) { return sameKey(e, entry); }))
                return;
            if (m_entries.size() < kScanLimit) {
                m_entries.append(std::move(entry));
            } else {
                for (const Entry& e : m_entries)
                    m_keySet.insert(keyOf(e));
                m_keySet.insert(keyOf(entry));
            }
        } else {
            const qsizetype before = m_keySet.size();
            m_keySet.insert(keyOf(entryOf(t)));
            if (m_keySet.size() == before)
                return;
        }
        m_texts.append(std::move(t));
    }

    const QStringList& texts() const { return m_texts; }

private:
    static constexpr qsizetype kScanLimit = 16;

    // Channels and topics are mostly ASCII: their key is the text itself compared without letter case,
    // so no lower-case copy is made. Other texts keep their full key.
    struct Entry {
        QString text;
        QString key; // null for an ASCII text
        bool keyIsAscii = true;
    };

    static Entry entryOf(const QString& text)
    {
        if (isAscii(text))
            return Entry{text, QString(), true};
        QString key = strict::textKey(lowercased(text));
        const bool keyIsAscii = isAscii(key);
        return Entry{text, std::move(key), keyIsAscii};
    }

    static const QString& comparable(const Entry& e) { return e.key.isNull() ? e.text : e.key; }

    static bool sameKey(const Entry& a, const Entry& b)
    {
        if (a.key.isNull() && b.key.isNull())
            return QString::compare(a.text, b.text, Qt::CaseInsensitive) == 0;
        if (!a.key.isNull() && !b.key.isNull())
            return a.key == b.key;
        // An ASCII text against another's full key: equal only where that key is ASCII too, and then
        // comparing without case is the same as comparing lower-case copies.
        return a.keyIsAscii && b.keyIsAscii
            && QString::compare(comparable(a), comparable(b), Qt::CaseInsensitive) == 0;
    }

    static QString keyOf(const Entry& e) { return e.key.isNull() ? e.text.toLower() : e.key; }

    QVarLengthArray<Entry, kScanLimit> m_entries; // while short, without a heap allocation
    QSet<QString> m_keySet;                       // once long
    QStringList m_texts;
};

QString channelSummary(Rows rows)
{
    DistinctTexts channels;
    for (const Relationship* r : rows)
        channels.add(r->channel);
    const QStringList& texts = channels.texts();
    if (texts.size() < 4)
        return texts.join(u'+');
    return QString::number(texts.size()) + QStringLiteral(" channels");
}

std::optional<QString> mergedContext(Rows rows)
{
    DistinctTexts contexts;
    for (const Relationship* r : rows) {
        if (r->context)
            contexts.add(*r->context);
    }
    switch (contexts.texts().size()) {
    case 0:
        return std::nullopt;
    case 1:
        return contexts.texts().first();
    default:
        return QStringLiteral("mixed");
    }
}

std::optional<QStringList> mergedTopics(Rows rows, OptionalTopics field)
{
    DistinctTexts topics;
    for (const Relationship* r : rows) {
        if (const auto& list = r->*field) {
            for (const QString& topic : *list)
                topics.add(topic);
        }
    }
    if (topics.texts().isEmpty())
        return std::nullopt;
    return topics.texts();
}

// Each present value weighs its row's lifetime messages, at least 1.
std::optional<double> weightedBurstiness(Rows rows)
{
    double weighted = 0;
    double weights = 0;
    bool present = false;
    for (const Relationship* r : rows) {
        if (!r->burstiness_b)
            continue;
        const double weight = static_cast<double>(std::max<qint64>(r->msg_count_lifetime, 1));
        weighted += *r->burstiness_b * weight;
        weights += weight;
        present = true;
    }
    if (!present)
        return std::nullopt;
    return weighted / weights;
}

std::optional<double> summedScore(Rows rows)
{
    std::optional<double> total;
    for (const Relationship* r : rows) {
        if (r->lifetime_score)
            total = total.value_or(0.0) + *r->lifetime_score;
    }
    return total;
}

// A row's messaging counts when it has both, else its lifetime counts on a
// messaging channel, else nothing.
qint64 sentCount(const Relationship& r)
{
    if (r.messagingSentCount && r.messagingReceivedCount)
        return *r.messagingSentCount;
    return isMessagingChannel(r.channel) ? r.outbound_count_lifetime : 0;
}

qint64 receivedCount(const Relationship& r)
{
    if (r.messagingSentCount && r.messagingReceivedCount)
        return *r.messagingReceivedCount;
    return isMessagingChannel(r.channel) ? r.inbound_count_lifetime : 0;
}

// The first row with the highest score; an absent score counts as 0.
const Relationship& baseRow(Rows rows)
{
    const Relationship* base = rows.front();
    for (const Relationship* r : rows.subspan(1)) {
        if (score(*r) > score(*base))
            base = r;
    }
    return *base;
}

// Writes into a record the caller placed already, so no 40-field record is moved afterwards. `base`
// and `score` are baseRow and summedScore of `rows`, which the caller has made already.
void mergeRows(Rows rows, const Relationship* base, std::optional<double> score, Relationship& m)
{

    m.peer_id = base->peer_id;
    m.display_name = base->display_name;
    m.channel = channelSummary(rows);
    m.tier = smallest(rows, &Relationship::tier);
    m.effective_tier = smallest(rows, &Relationship::effective_tier);
    m.peak_tier = smallest(rows, &Relationship::peak_tier);
    m.previous_tier = smallest(rows, &Relationship::previous_tier);
    m.context = mergedContext(rows);
    m.is_dormant_strong = all(rows, &Relationship::is_dormant_strong);
    m.is_group_context = any(rows, &Relationship::is_group_context);
    m.is_noise = all(rows, &Relationship::is_noise);
    m.msg_count_lifetime = sum(rows, &Relationship::msg_count_lifetime);
    m.msg_count_30d = sum(rows, &Relationship::msg_count_30d);
    m.msg_count_90d = sum(rows, &Relationship::msg_count_90d);
    m.msg_count_365d = sum(rows, &Relationship::msg_count_365d);
    m.outbound_count_lifetime = sum(rows, &Relationship::outbound_count_lifetime);
    m.inbound_count_lifetime = sum(rows, &Relationship::inbound_count_lifetime);
    m.distinct_active_days_lifetime = sum(rows, &Relationship::distinct_active_days_lifetime);
    if (const qint64 larger = std::max(m.outbound_count_lifetime, m.inbound_count_lifetime); larger >= 1) {
        const qint64 smaller = std::min(m.outbound_count_lifetime, m.inbound_count_lifetime);
        m.reciprocity_lifetime = static_cast<double>(smaller) / static_cast<double>(larger);
    }
    m.burstiness_b = weightedBurstiness(rows);
    m.lifetime_score = score;
    m.first_interaction_ts = earliestText(rows, &Relationship::first_interaction_ts);
    m.last_interaction_ts = latestText(rows, &Relationship::last_interaction_ts);
    m.peak_tier_at = latestText(rows, &Relationship::peak_tier_at);
    m.tier_changed_at = latestText(rows, &Relationship::tier_changed_at);
    m.user_override_tier = smallest(rows, &Relationship::user_override_tier);
    m.user_muted = all(rows, &Relationship::user_muted);
    m.user_hidden = all(rows, &Relationship::user_hidden);
    m.user_pinned = any(rows, &Relationship::user_pinned);
    m.summary_essence = firstNonEmpty(rows, &Relationship::summary_essence);
    m.topics_essence = mergedTopics(rows, &Relationship::topics_essence);
    m.summary_recent = firstNonEmpty(rows, &Relationship::summary_recent);
    m.topics_recent = mergedTopics(rows, &Relationship::topics_recent);
    m.relationship_tone = firstNonEmpty(rows, &Relationship::relationship_tone);
    m.recent_frozen_at = latestText(rows, &Relationship::recent_frozen_at);
    m.essence_generated_at = latestText(rows, &Relationship::essence_generated_at);
    m.recent_generated_at = latestText(rows, &Relationship::recent_generated_at);
    m.expertise = base->expertise;
    for (const Relationship* r : rows) {
        if (r->expertise && !r->expertise->isEmpty()) {
            m.expertise = r->expertise;
            break;
        }
    }
    qint64 sent = 0;
    qint64 received = 0;
    for (const Relationship* r : rows) {
        sent = saturatedAdd(sent, sentCount(*r));
        received = saturatedAdd(received, receivedCount(*r));
    }
    m.messagingSentCount = sent;
    m.messagingReceivedCount = received;
}

QString nameKey(const Relationship& r)
{
    return r.display_name && !r.display_name->isEmpty() ? *r.display_name : QStringLiteral("Unknown");
}

} // namespace

std::optional<Relationship> Relationship::merged(const QList<Relationship>& group)
{
    if (group.isEmpty())
        return std::nullopt;
    std::vector<const Relationship*> rows;
    rows.reserve(group.size());
    for (const Relationship& r : group)
        rows.push_back(&r);
    Relationship m;
    mergeRows(rows, &baseRow(rows), summedScore(rows), m);
    return m;
}

QList<Relationship> Relationship::aggregatedByPerson(const QList<Relationship>& rows)
{
    // Groups in order of their first row, so equal records keep that order
    // through the stable sort. One flat array of rows, grouped by a counting
    // pass, instead of a small vector per person.
    QHash<QString, qsizetype> groupOf;
    groupOf.reserve(rows.size());
    std::vector<qsizetype> groupOfRow;
    groupOfRow.reserve(static_cast<size_t>(rows.size()));
    std::vector<size_t> starts;
    for (const Relationship& r : rows) {
        auto it = groupOf.constFind(r.peer_id);
        if (it == groupOf.cend()) {
            it = groupOf.insert(r.peer_id, static_cast<qsizetype>(starts.size()));
            starts.push_back(0);
        }
        groupOfRow.push_back(*it);
        ++starts[static_cast<size_t>(*it)];
    }
    size_t offset = 0;
    for (size_t& start : starts)
        offset += std::exchange(start, offset);
    starts.push_back(offset);
    std::vector<const Relationship*> grouped(static_cast<size_t>(rows.size()));
    {
        std::vector<size_t> next(starts.begin(), starts.end() - 1);
        for (qsizetype i = 0; i < rows.size(); ++i)
            grouped[next[static_cast<size_t>(groupOfRow[static_cast<size_t>(i)])]++] = &rows[i];
    }
    std::vector<Rows> groups;
    groups.reserve(starts.size() - 1);
    for (size_t g = 0; g + 1 < starts.size(); ++g)
        groups.push_back(Rows(grouped).subspan(starts[g], starts[g + 1] - starts[g]));

    // The sort keys come straight from the groups (the merged score and the base
    // row's name), so each record is built once, in its place: the records are
    // large and moving thousands of them costs more than the merge.
    struct Key {
        std::optional<double> score;
        const Relationship* base;
        QString name;
        size_t group;
    };
    std::vector<Key> keys;
    keys.reserve(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        const Relationship* base = &baseRow(groups[g]);
        keys.push_back(Key{summedScore(groups[g]), base, nameKey(*base), g});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.score.value_or(0.0) != b.score.value_or(0.0))
            return a.score.value_or(0.0) > b.score.value_or(0.0);
        return strict::textLess(a.name, b.name);
    });

    QList<Relationship> result;
    result.reserve(static_cast<qsizetype>(keys.size()));
    for (const Key& key : keys)
        mergeRows(groups[key.group], key.base, key.score, result.emplaceBack());
    return result;
}

} // namespace orvane
