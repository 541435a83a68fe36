#pragma once

#include "graph/CanvasLens.h"
#include "graph/Relationship.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace orvane {

// A person's class under the lenses.
enum class LensClass { active, fading, quiet, unknown };

// Who belongs to which lens, what the pills and the caption show, the
// going-quiet nudge, and how a dot looks. Pure functions of their arguments;
// the caller supplies the time and passes one merged record per person.
class LensClassifier {
public:
    LensClassifier() = delete;

    struct Counts {
        qint64 total = 0;
        qint64 fading = 0;
        qint64 quiet = 0;

        bool operator==(const Counts&) const = default;
    };

    // `effective_tier` when present, otherwise `tier`; ring 1 is the innermost.
    static std::optional<qint64> ring(const Relationship& person);

    // Whole days since `last_interaction_ts`, a future contact counting as 0;
    // none without a readable time.
    static std::optional<qint64> daysSinceLastContact(const Relationship& person, const QDateTime& now);
    static LensClass classify(const Relationship& person, const QDateTime& now);
    static Counts counts(const QList<Relationship>& people, const QDateTime& now);
    // The fading person with the highest score (the earliest on equal scores),
    // except the pinned person and those dismissed at their current last contact.
    // `dismissed` maps a `peer_id` to the `last_interaction_ts` it had then.
    static std::optional<Relationship> goingQuietCandidate(const QList<Relationship>& people,
                                                           const std::optional<QString>& pinned,
                                                           const QHash<QString, QString>& dismissed,
                                                           const QDateTime& now);
    // The shown count follows the user's locale, with grouping.
    static QString caption(CanvasLens lens, const Counts& counts, const QLocale& locale = QLocale());
    // The same, saying which people were counted when the graph held more (`inGraph`) than the `total` kept: "The
    // closest 25,000 of 180,000 people, weighted by closeness".
    static QString caption(CanvasLens lens, const Counts& counts, qint64 inGraph, const QLocale& locale = QLocale());
    // The same, with a sentence of the entries of the answer the people came from that couldn't be read (`skipped`),
    // when there were any: "1,204 people, weighted by closeness. 1 entry in Nembry's answer couldn't be read."
    static QString caption(CanvasLens lens, const Counts& counts, qint64 inGraph, qint64 skipped,
                           const QLocale& locale);
    // "the closest 25,000 of 180,000 people": `kept` people of a graph of `inGraph`.
    static QString closestOfText(qint64 kept, qint64 inGraph, const QLocale& locale = QLocale());
    static double dotOpacity(const Relationship& person);
    static double lensAlpha(LensClass personClass, CanvasLens lens, double base);
    static double dotRadius(const Relationship& person);
};

} // namespace orvane
