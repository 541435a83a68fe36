/*
 * Folds relationship rows into one entry per hidden peer, first collecting ids and names, then
 * building and sorting the list.
 */
#include "flags/HiddenPerson.h"

#include "foundation/strict/TextOrder.h"
#include "graph/Relationship.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace orvane {

QList<HiddenPerson> HiddenPerson::list(const QList<Relationship>& rows, const QLocale& locale)
{
    QList<QString> ids;
    QHash<QString, QString> names;
    for (const Relationship& row : rows) {
        if (!row.user_hidden)
            continue;
        if (!ids.contains(row.peer_id))
            ids.append(row.peer_id);
        // The id is kept even when its row has no name, so a nameless row followed by Ann and then
        // Bea gives Ann.
        if (row.display_name && !row.display_name->isEmpty() && !names.contains(row.peer_id))
            names.insert(row.peer_id, *row.display_name);
    }

    QList<HiddenPerson> people;
    people.reserve(ids.size());
    for (const QString& id : ids)
        people.append({id, names.value(id, QStringLiteral("Unknown"))});

    // The list is read by people, so names sort as the user's language does.
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(people.begin(), people.end(), [&collator](const HiddenPerson& a, const HiddenPerson& b) {
        const int order = collator.compare(a.name, b.name);
        // Ids are unique here, so equal names such as Ann and ann still sort the same way whatever
        // the row order.
        return order != 0 ? order < 0 : strict::textLess(a.id, b.id);
    });
    return people;
}

} // namespace orvane
