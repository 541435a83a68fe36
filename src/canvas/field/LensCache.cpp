/*
 * Classifies all people in one pass and answers later lookups by id from the stored table.
 */
#include "canvas/field/LensCache.h"

#include <QTimeZone>

namespace orvane {

void LensCache::rebuild(const QList<Relationship>& relationships, const QDateTime& now)
{
    QHash<QString, LensClass> fresh;
    fresh.reserve(relationships.size());
    for (const Relationship& person : relationships)
        fresh.insert(person.peer_id, LensClassifier::classify(person, now));
    // Swapping in a fresh map, not updating the old one, drops people who are no longer listed.
    classes = std::move(fresh);
    builtAt = now;
}

LensClass LensCache::classOf(const QString& peerId) const
{
    return classes.value(peerId, LensClass::unknown);
}

QDateTime LensCache::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace orvane
