// Folding a person's per-channel rows into one record (Relationship::merged)
// and the per-person list (Relationship::aggregatedByPerson).

#include "graph/Relationship.h"

#include "foundation/memory/LargePages.h"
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

// What the merge keeps of one field while it reads a person's rows once, front to back: each row is read whole
// while it is at hand, instead of every row again for every field.

struct SmallestOf {
    std::optional<qint64> value;
    void add(const std::optional<qint64>& v)
    {
        if (v && (!value || *v < *value))
            value = v;
    }
};

struct SumOf {
    qint64 value = 0;
    void add(qint64 v) { value = saturatedAdd(value, v); }
};

// Times are compared as the texts the service sent, never parsed (strict::textLess, whose ASCII texts, as times
// are, compare as they are); of equal texts the first stays. Whether the text found so far is ASCII is kept, so
// each row's text is looked at once.
template <bool Latest>
struct ExtremeText {
    const std::optional<QString>* found = nullptr;
    bool foundAscii = false;
    void add(const std::optional<QString>& v)
    {
        if (!v)
            return;
        const bool ascii = isAscii(*v);
        if (found) {
            const QString& a = Latest ? **found : *v;
            const QString& b = Latest ? *v : **found;
            if (!(ascii && foundAscii ? a < b : strict::textLess(a, b)))
                return;
        }
        found = &v;
        foundAscii = ascii;
    }
    std::optional<QString> value() const { return found ? *found : std::nullopt; }
};
using EarliestText = ExtremeText<false>;
using LatestText = ExtremeText<true>;

// The first text that is not blank once trimmed, trimmed.
struct FirstNonEmpty {
    const QString* found = nullptr;
    void add(const std::optional<QString>& v)
    {
        if (!found && v && !trimmedView(*v).isEmpty())
            found = &*v;
    }
    std::optional<QString> value() const { return found ? std::optional<QString>(trimmed(*found)) : std::nullopt; }
};

// Trimmed texts, blanks dropped, one spelling per text whatever its letter case
// (the first seen), in order of first appearance. Texts are looked at as views
// into the rows, which outlive the fold: only a text kept is copied, and a
// person's few texts are kept without a heap allocation until a list is asked for.
class DistinctTexts {
public:
    void add(const QString& text)
    {
        // Rows often share one string for a text (a decoded reply shares its short texts): the very string kept
        // already is known by its address.
        if (std::any_of(m_texts.cbegin(), m_texts.cend(), [&](const QString& kept) {
                return kept.constData() == text.constData() && kept.size() == text.size();
            }))
            return;
        const QStringView t = trimmedView(text);
        if (t.isEmpty())
            return;
        if (m_keySet.isEmpty()) {
            // A person's lists are short: a plain scan, and the same spelling again
            // (a topic on every channel) needs no case mapping.
            if (std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const Entry& e) { return e.text == t; }))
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
        // An untrimmed text is shared, not copied.
        m_texts.append(t.size() == text.size() ? text : t.toString());
    }

    qsizetype size() const { return m_texts.size(); }
    const QString& first() const { return m_texts.front(); }
    QStringList list() const { return QStringList(m_texts.cbegin(), m_texts.cend()); }
    QString joined(QChar separator) const
    {
        if (m_texts.isEmpty())
            return QString();
        qsizetype length = m_texts.size() - 1;
        for (const QString& t : m_texts)
            length += t.size();
        QString out;
        out.reserve(length);
        for (qsizetype i = 0; i < m_texts.size(); ++i) {
            if (i > 0)
                out += separator;
            out += m_texts[i];
        }
        return out;
    }

private:
    static constexpr qsizetype kScanLimit = 16;

    // Channels and topics are mostly ASCII: their key is the text itself compared without letter case,
    // so no lower-case copy is made. Other texts keep their full key.
    struct Entry {
        QStringView text;
        QString key; // null for an ASCII text
        bool keyIsAscii = true;
    };

    static Entry entryOf(QStringView text)
    {
        if (isAscii(text))
            return Entry{text, QString(), true};
        QString key = strict::textKey(lowercased(text.toString()));
        const bool keyIsAscii = isAscii(key);
        return Entry{text, std::move(key), keyIsAscii};
    }

    static QStringView comparable(const Entry& e) { return e.key.isNull() ? e.text : QStringView(e.key); }

    static bool sameKey(const Entry& a, const Entry& b)
    {
        if (!a.key.isNull() && !b.key.isNull())
            return a.key == b.key;
        // At least one ASCII text: equal only where the other's key is ASCII too, and then comparing without
        // case is the same as comparing lower-case copies, which have the same length.
        return a.keyIsAscii && b.keyIsAscii && asciiEqualIgnoringCase(comparable(a), comparable(b));
    }

    static bool asciiEqualIgnoringCase(QStringView x, QStringView y)
    {
        if (x.size() != y.size())
            return false;
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (lower(x[i].unicode()) != lower(y[i].unicode()))
                return false;
        }
        return true;
    }

    static QString keyOf(const Entry& e) { return e.key.isNull() ? e.text.toString().toLower() : e.key; }

    QVarLengthArray<Entry, kScanLimit> m_entries; // while short, without a heap allocation
    QSet<QString> m_keySet;                       // once long
    QVarLengthArray<QString, kScanLimit> m_texts;
};

QString channelSummary(const DistinctTexts& channels)
{
    if (channels.size() < 4)
        return channels.joined(u'+');
    // "N channels" in one allocation: it is made for most people of a large graph.
    static constexpr QStringView kSuffix = u" channels";
    char16_t digits[20];
    qsizetype count = 0;
    for (qsizetype n = channels.size(); n > 0 || count == 0; n /= 10)
        digits[count++] = char16_t(u'0' + n % 10);
    QString out(count + kSuffix.size(), Qt::Uninitialized);
    QChar* p = out.data();
    while (count > 0)
        *p++ = QChar(digits[--count]);
    std::copy(kSuffix.begin(), kSuffix.end(), p);
    return out;
}

std::optional<QString> mergedContext(const DistinctTexts& contexts)
{
    switch (contexts.size()) {
    case 0:
        return std::nullopt;
    case 1:
        return contexts.first();
    default:
        return QStringLiteral("mixed");
    }
}

void addTopics(DistinctTexts& topics, const std::optional<QStringList>& list)
{
    if (list) {
        for (const QString& topic : *list)
            topics.add(topic);
    }
}

std::optional<QStringList> mergedTopics(const DistinctTexts& topics)
{
    if (topics.size() == 0)
        return std::nullopt;
    return topics.list();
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

// A row's messaging counts (sent, received) when it has both, else its lifetime
// counts on a messaging channel, else nothing.
std::pair<qint64, qint64> messagingCounts(const Relationship& r)
{
    if (r.messagingSentCount && r.messagingReceivedCount)
        return {*r.messagingSentCount, *r.messagingReceivedCount};
    if (isMessagingChannel(r.channel))
        return {r.outbound_count_lifetime, r.inbound_count_lifetime};
    return {0, 0};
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
    DistinctTexts channels;
    DistinctTexts contexts;
    DistinctTexts topicsEssence;
    DistinctTexts topicsRecent;
    SmallestOf tier, effectiveTier, peakTier, previousTier, overrideTier;
    SumOf lifetime, last30d, last90d, last365d, outbound, inbound, activeDays, sent, received;
    EarliestText firstInteraction;
    LatestText lastInteraction, peakTierAt, tierChangedAt, recentFrozenAt, essenceGeneratedAt, recentGeneratedAt;
    FirstNonEmpty summaryEssence, summaryRecent, tone;
    bool dormantStrong = true, groupContext = false, noise = true, muted = true, hidden = true, pinned = false;
    // Each present burstiness weighs its row's lifetime messages, at least 1.
    double weighted = 0;
    double weights = 0;
    bool bursty = false;
    const std::optional<QList<ExpertiseItem>>* expertise = &base->expertise;
    bool expertiseFound = false;
    for (const Relationship* r : rows) {
        channels.add(r->channel);
        tier.add(r->tier);
        effectiveTier.add(r->effective_tier);
        peakTier.add(r->peak_tier);
        previousTier.add(r->previous_tier);
        if (r->context)
            contexts.add(*r->context);
        dormantStrong = dormantStrong && r->is_dormant_strong;
        groupContext = groupContext || r->is_group_context;
        noise = noise && r->is_noise;
        lifetime.add(r->msg_count_lifetime);
        last30d.add(r->msg_count_30d);
        last90d.add(r->msg_count_90d);
        last365d.add(r->msg_count_365d);
        outbound.add(r->outbound_count_lifetime);
        inbound.add(r->inbound_count_lifetime);
        activeDays.add(r->distinct_active_days_lifetime);
        if (r->burstiness_b) {
            const double weight = static_cast<double>(std::max<qint64>(r->msg_count_lifetime, 1));
            weighted += *r->burstiness_b * weight;
            weights += weight;
            bursty = true;
        }
        firstInteraction.add(r->first_interaction_ts);
        lastInteraction.add(r->last_interaction_ts);
        peakTierAt.add(r->peak_tier_at);
        tierChangedAt.add(r->tier_changed_at);
        overrideTier.add(r->user_override_tier);
        muted = muted && r->user_muted;
        hidden = hidden && r->user_hidden;
        pinned = pinned || r->user_pinned;
        summaryEssence.add(r->summary_essence);
        addTopics(topicsEssence, r->topics_essence);
        summaryRecent.add(r->summary_recent);
        addTopics(topicsRecent, r->topics_recent);
        tone.add(r->relationship_tone);
        recentFrozenAt.add(r->recent_frozen_at);
        essenceGeneratedAt.add(r->essence_generated_at);
        recentGeneratedAt.add(r->recent_generated_at);
        if (!expertiseFound && r->expertise && !r->expertise->isEmpty()) {
            expertise = &r->expertise;
            expertiseFound = true;
        }
        const auto [rowSent, rowReceived] = messagingCounts(*r);
        sent.add(rowSent);
        received.add(rowReceived);
    }

    m.peer_id = base->peer_id;
    m.display_name = base->display_name;
    m.channel = channelSummary(channels);
    m.tier = tier.value;
    m.effective_tier = effectiveTier.value;
    m.peak_tier = peakTier.value;
    m.previous_tier = previousTier.value;
    m.context = mergedContext(contexts);
    m.is_dormant_strong = dormantStrong;
    m.is_group_context = groupContext;
    m.is_noise = noise;
    m.msg_count_lifetime = lifetime.value;
    m.msg_count_30d = last30d.value;
    m.msg_count_90d = last90d.value;
    m.msg_count_365d = last365d.value;
    m.outbound_count_lifetime = outbound.value;
    m.inbound_count_lifetime = inbound.value;
    m.distinct_active_days_lifetime = activeDays.value;
    if (const qint64 larger = std::max(m.outbound_count_lifetime, m.inbound_count_lifetime); larger >= 1) {
        const qint64 smaller = std::min(m.outbound_count_lifetime, m.inbound_count_lifetime);
        m.reciprocity_lifetime = static_cast<double>(smaller) / static_cast<double>(larger);
    }
    if (bursty)
        m.burstiness_b = weighted / weights;
    m.lifetime_score = score;
    m.first_interaction_ts = firstInteraction.value();
    m.last_interaction_ts = lastInteraction.value();
    m.peak_tier_at = peakTierAt.value();
    m.tier_changed_at = tierChangedAt.value();
    m.user_override_tier = overrideTier.value;
    m.user_muted = muted;
    m.user_hidden = hidden;
    m.user_pinned = pinned;
    m.summary_essence = summaryEssence.value();
    m.topics_essence = mergedTopics(topicsEssence);
    m.summary_recent = summaryRecent.value();
    m.topics_recent = mergedTopics(topicsRecent);
    m.relationship_tone = tone.value();
    m.recent_frozen_at = recentFrozenAt.value();
    m.essence_generated_at = essenceGeneratedAt.value();
    m.recent_generated_at = recentGeneratedAt.value();
    m.expertise = *expertise;
    m.messagingSentCount = sent.value;
    m.messagingReceivedCount = received.value;
}

const QString& nameKey(const Relationship& r)
{
    static const QString unknown = QStringLiteral("Unknown");
    return r.display_name && !r.display_name->isEmpty() ? *r.display_name : unknown;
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

namespace {

// The rows grouped per person and the people in display order: highest merged score first, then by name key, equal
// people in the order of their first rows.
struct PeopleInOrder {
    // Each person's rows, in input order; people in the order of their first rows.
    std::vector<Rows> groups;
    struct Key {
        std::optional<double> score;
        const Relationship* base;
        const QString* name;
        size_t group;
    };
    std::vector<Key> keys; // display order
    std::vector<const Relationship*> grouped;

    explicit PeopleInOrder(const QList<Relationship>& rows)
    {
        // One flat array of rows, grouped by a counting pass, instead of a small vector per person.
        // Keyed by views into the rows, which outlive the grouping: no key is copied or freed.
        QHash<QStringView, qsizetype> groupOf;
        groupOf.reserve(rows.size());
        std::vector<qsizetype> groupOfRow;
        groupOfRow.reserve(static_cast<size_t>(rows.size()));
        std::vector<size_t> starts;
        const Relationship* previous = nullptr;
        for (const Relationship& r : rows) {
            // A person's rows often come one after another: those need no look-up.
            qsizetype group = 0;
            if (previous && previous->peer_id == r.peer_id) {
                group = groupOfRow.back();
            } else {
                auto it = groupOf.constFind(QStringView(r.peer_id));
                if (it == groupOf.cend()) {
                    it = groupOf.insert(QStringView(r.peer_id), static_cast<qsizetype>(starts.size()));
                    starts.push_back(0);
                }
                group = *it;
            }
            previous = &r;
            groupOfRow.push_back(group);
            ++starts[static_cast<size_t>(group)];
        }
        size_t offset = 0;
        for (size_t& start : starts)
            offset += std::exchange(start, offset);
        starts.push_back(offset);
        grouped.resize(static_cast<size_t>(rows.size()));
        {
            std::vector<size_t> next(starts.begin(), starts.end() - 1);
            for (qsizetype i = 0; i < rows.size(); ++i)
                grouped[next[static_cast<size_t>(groupOfRow[static_cast<size_t>(i)])]++] = &rows[i];
        }
        groups.reserve(starts.size() - 1);
        for (size_t g = 0; g + 1 < starts.size(); ++g)
            groups.push_back(Rows(grouped).subspan(starts[g], starts[g + 1] - starts[g]));

        // The sort keys come straight from the groups (the merged score and the base row's name), so each record is
        // built once, in its place: the records are large and moving thousands of them costs more than the merge.
        keys.reserve(groups.size());
        for (size_t g = 0; g < groups.size(); ++g) {
            const Relationship* base = &baseRow(groups[g]);
            keys.push_back(Key{summedScore(groups[g]), base, &nameKey(*base), g});
        }
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.score.value_or(0.0) != b.score.value_or(0.0))
                return a.score.value_or(0.0) > b.score.value_or(0.0);
            return strict::textLess(*a.name, *b.name);
        });
    }
};

} // namespace

QList<Relationship> Relationship::aggregatedByPerson(const QList<Relationship>& rows)
{
    const PeopleInOrder people(rows);
    const std::vector<PeopleInOrder::Key>& keys = people.keys;
    // Each record is merged straight into its sorted place, people in the order of their rows: the input is read
    // front to back, which memory can guess, rather than in sort order.
    // Built whole at once: tens of thousands of large records fault their pages in 2 MiB at a time.
    QList<Relationship> result;
    result.reserve(static_cast<qsizetype>(keys.size()));
    adviseLargePages(result.data(), keys.size() * sizeof(Relationship));
    result.resize(static_cast<qsizetype>(keys.size()));
    std::vector<const PeopleInOrder::Key*> keyOfGroup(keys.size());
    for (const PeopleInOrder::Key& key : keys)
        keyOfGroup[key.group] = &key;
    for (size_t g = 0; g < people.groups.size(); ++g) {
        const PeopleInOrder::Key& key = *keyOfGroup[g];
        mergeRows(people.groups[g], key.base, key.score, result[static_cast<qsizetype>(&key - keys.data())]);
    }
    return result;
}

std::vector<qsizetype> Relationship::closenessRanks(const QList<Relationship>& rows)
{
    const PeopleInOrder people(rows);
    std::vector<qsizetype> ranks(static_cast<size_t>(rows.size()));
    for (size_t k = 0; k < people.keys.size(); ++k) {
        for (const Relationship* row : people.groups[people.keys[k].group])
            ranks[static_cast<size_t>(row - rows.constData())] = static_cast<qsizetype>(k);
    }
    return ranks;
}

Relationship::ClosestPeople Relationship::closestPeople(const QList<Relationship>& rows, qsizetype maxPeople,
                                                        qsizetype maxRowsPerPerson)
{
    // Most graphs are within both bounds: their rows stay as they are, shared, not copied.
    if (rows.size() <= std::min(maxPeople, maxRowsPerPerson)) {
        QSet<QStringView> people;
        for (const Relationship& r : rows)
            people.insert(QStringView(r.peer_id));
        return {rows, people.size()};
    }
    const PeopleInOrder people(rows);
    const qsizetype count = qsizetype(people.groups.size());
    const bool rowsWithin = std::all_of(people.groups.cbegin(), people.groups.cend(),
                                        [&](Rows group) { return qsizetype(group.size()) <= maxRowsPerPerson; });
    if (count <= maxPeople && rowsWithin)
        return {rows, count};
    // A person's first rows, in the order the reply gave them.
    std::vector<bool> keep(static_cast<size_t>(rows.size()), false);
    qsizetype keptRows = 0;
    const size_t shown = std::min(people.keys.size(), static_cast<size_t>(maxPeople));
    for (size_t k = 0; k < shown; ++k) {
        const Rows group = people.groups[people.keys[k].group];
        for (const Relationship* row : group.first(std::min(group.size(), static_cast<size_t>(maxRowsPerPerson)))) {
            keep[static_cast<size_t>(row - rows.constData())] = true;
            ++keptRows;
        }
    }
    QList<Relationship> result;
    result.reserve(keptRows);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (keep[static_cast<size_t>(i)])
            result.append(rows[i]);
    }
    return {std::move(result), count};
}

} // namespace orvane
