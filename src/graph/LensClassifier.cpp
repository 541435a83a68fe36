/*
 * Sorts people by how close they were and how long ago they were last in contact, and derives the
 * counts, the captions, the nudge and the look of the dots. `counts` relies on `classify`, while
 * `goingQuietCandidate` tests the same day limits itself, so a changed limit has to be changed in
 * both. The longer `caption` overloads build on the shorter ones, each adding its part only when
 * there is something to add. Nothing is kept between calls.
 */
#include "graph/LensClassifier.h"

#include "foundation/strict/Strict.h"
#include "foundation/time/RelativeAge.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr qint64 kMillisecondsPerDay = 86'400'000;

// Whole days from the last contact to now, truncated toward zero; negative for
// a contact in the future.
std::optional<qint64> signedDaysSinceLastContact(const Relationship& person, const QDateTime& now)
{
    // Read for every person of the graph: without a QDateTime.
    if (!person.last_interaction_ts)
        return std::nullopt;
    const std::optional<qint64> last = strict::parseIso8601MSecs(*person.last_interaction_ts);
    if (!last)
        return std::nullopt;
    // A contact 13 days and 23 hours ago gives 13, and one 5 hours ahead gives 0.
    return (now.toMSecsSinceEpoch() - *last) / kMillisecondsPerDay;
}

// Either sign is enough: a peak tier of 1 or 2 counts even if the person is now on ring 5, and so
// does a present ring up to 3. With neither value known the answer is false.
bool onceClose(const Relationship& person)
{
    const std::optional<qint64> ring = LensClassifier::ring(person);
    return (person.peak_tier && *person.peak_tier <= 2) || (ring && *ring <= 3);
}

// One ring wider than the limit in `onceClose`, and used only for the look of the dots. A person
// without a ring counts as outer.
bool onInnerRings(const Relationship& person)
{
    const std::optional<qint64> ring = LensClassifier::ring(person);
    return ring && *ring <= 4;
}

} // namespace

std::optional<qint64> LensClassifier::ring(const Relationship& person)
{
    return person.effective_tier ? person.effective_tier : person.tier;
}

std::optional<qint64> LensClassifier::daysSinceLastContact(const Relationship& person, const QDateTime& now)
{
    const std::optional<qint64> days = signedDaysSinceLastContact(person, now);
    if (!days)
        return std::nullopt;
    return std::max<qint64>(*days, 0);
}

// The order of the tests decides. Muted or hidden wins over everything, and the dormant flag gives
// quiet even without a readable last contact. A person who was never close stays active however
// long the silence: ring 5, no peak tier and 400 days is still active.
LensClass LensClassifier::classify(const Relationship& person, const QDateTime& now)
{
    if (person.user_muted || person.user_hidden)
        return LensClass::unknown;
    if (person.is_dormant_strong)
        return LensClass::quiet;
    const std::optional<qint64> days = signedDaysSinceLastContact(person, now);
    if (!days)
        return LensClass::unknown;
    if (!onceClose(person))
        return LensClass::active;
    // The larger limit must be tested first, since 200 days also exceeds 13. For someone once
    // close, 0 to 13 days is active, 14 to 179 fading, and 180 or more quiet.
    if (*days > 179)
        return LensClass::quiet;
    if (*days > 13)
        return LensClass::fading;
    return LensClass::active;
}

LensClassifier::Counts LensClassifier::counts(const QList<Relationship>& people, const QDateTime& now)
{
    Counts counts;
    // The total takes in everyone, muted and unknown people too, so fading and quiet needn't add
    // up to it.
    counts.total = people.size();
    for (const Relationship& person : people) {
        switch (classify(person, now)) {
        case LensClass::fading:
            ++counts.fading;
            break;
        case LensClass::quiet:
            ++counts.quiet;
            break;
        case LensClass::active:
        case LensClass::unknown:
            break;
        }
    }
    return counts;
}

std::optional<Relationship> LensClassifier::goingQuietCandidate(const QList<Relationship>& people,
                                                                const std::optional<QString>& pinned,
                                                                const QHash<QString, QString>& dismissed,
                                                                const QDateTime& now)
{
    // Points into `people`, which stays unchanged during the loop; the record is copied only on
    // return.
    const Relationship* pick = nullptr;
    for (const Relationship& person : people) {
        if (pinned && person.peer_id == *pinned)
            continue;
        if (person.user_muted || person.user_hidden || person.is_dormant_strong)
            continue;
        const std::optional<qint64> days = daysSinceLastContact(person, now);
        // Together with the flags tested above, this leaves exactly the people `classify` calls
        // fading.
        if (!days || *days < 14 || *days > 179 || !onceClose(person))
            continue;
        // A dismissal holds until the person's last contact changes.
        if (const auto it = dismissed.constFind(person.peer_id);
            it != dismissed.cend() && *it == person.last_interaction_ts.value_or(QString()))
            continue;
        // The strict comparison keeps the earlier person on a tie. A missing score counts as 0, so
        // someone without one can still be picked.
        if (!pick || person.lifetime_score.value_or(0.0) > pick->lifetime_score.value_or(0.0))
            pick = &person;
    }
    if (!pick)
        return std::nullopt;
    return *pick;
}

QString LensClassifier::caption(CanvasLens lens, const Counts& counts, const QLocale& locale)
{
    const auto people = [&locale](qint64 n) {
        return locale.toString(n) + (n == 1 ? QStringLiteral(" person") : QStringLiteral(" people"));
    };
    switch (lens) {
    case CanvasLens::now:
        return people(counts.total) + QStringLiteral(", weighted by closeness");
    case CanvasLens::fading:
        return people(counts.fading) + QStringLiteral(" going quiet \u2014 worth a nudge");
    case CanvasLens::quiet:
        return people(counts.quiet) + QStringLiteral(" you used to be close to");
    }
    return {};
}

QString LensClassifier::caption(CanvasLens lens, const Counts& counts, qint64 inGraph, const QLocale& locale)
{
    // Nobody was left out of the count, so the plain caption is already true.
    if (inGraph <= counts.total)
        return caption(lens, counts, locale);
    const QString closest = closestOfText(counts.total, inGraph, locale);
    if (lens == CanvasLens::now)
        return closest.left(1).toUpper() + closest.mid(1) + QStringLiteral(", weighted by closeness");
    // The lens count covers only the people kept. With 12 fading, 25,000 kept and 180,000 in the
    // graph, an English locale gives "12 people going quiet — worth a nudge, among the closest
    // 25,000".
    return caption(lens, counts, locale) + QStringLiteral(", among the closest ") + locale.toString(counts.total);
}

QString LensClassifier::caption(CanvasLens lens, const Counts& counts, qint64 inGraph, qint64 skipped,
                                const QLocale& locale)
{
    const QString people = caption(lens, counts, inGraph, locale);
    if (skipped <= 0)
        return people;
    return people + QStringLiteral(". ") + locale.toString(skipped)
           + (skipped == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries"))
           + QStringLiteral(" in Nembry's answer couldn't be read.");
}

QString LensClassifier::closestOfText(qint64 kept, qint64 inGraph, const QLocale& locale)
{
    return QStringLiteral("the closest ") + locale.toString(kept) + QStringLiteral(" of ") + locale.toString(inGraph)
           + QStringLiteral(" people");
}

// The first flag that applies sets the base, so a muted person stays faint despite recent
// messages. The ring then scales it: dormant on ring 2 gives 0.45 * 0.7 = 0.315, and on ring 5
// gives 0.2475.
double LensClassifier::dotOpacity(const Relationship& person)
{
    double base = 0.6;
    if (person.user_muted)
        base = 0.15;
    else if (person.is_dormant_strong)
        base = 0.45;
    else if (person.msg_count_30d != 0)
        base = 1.0;
    return base * (onInnerRings(person) ? 0.7 : 0.55);
}

double LensClassifier::lensAlpha(LensClass personClass, CanvasLens lens, double base)
{
    switch (lens) {
    case CanvasLens::now:
        return base;
    case CanvasLens::fading:
        return personClass == LensClass::fading ? 0.95 : 0.12 * base;
    case CanvasLens::quiet:
        return personClass == LensClass::quiet ? 0.95 : 0.12 * base;
    }
    return base;
}

// The size depends on `peer_id` and the ring, not on activity. A hash of 0.5 gives 2.9 on the
// inner rings and 2.25 elsewhere.
double LensClassifier::dotRadius(const Relationship& person)
{
    const double h = stableUnitHash(person.peer_id, 7);
    return onInnerRings(person) ? h * 1.4 + 2.2 : h * 1.1 + 1.7;
}

} // namespace orvane
