#pragma once

#include "graph/LensClassifier.h"
#include "graph/Relationship.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace orvane {

// The lens class of every person, kept between frames: classifying parses a timestamp per person,
// so the field rebuilds this when its people change and otherwise at most once a minute.
class LensCache final {
public:
    // By peer_id; a person missing here counts as unknown.
    QHash<QString, LensClass> classes;
    // When the last rebuild ran; the distant past before the first.
    QDateTime builtAt = distantPast();

    // Replaces every class with one computed at `now`; of two entries with one peer_id the later
    // wins.
    void rebuild(const QList<Relationship>& relationships, const QDateTime& now);

    // The class of `peerId`, unknown when there is none.
    LensClass classOf(const QString& peerId) const;

    static QDateTime distantPast();
};

} // namespace orvane
