#pragma once

// The people of the rings field benchmarks.

#include "graph/Relationship.h"

#include <QDateTime>
#include <QList>

#include <algorithm>

namespace orvane::bench {

// `count` people on all five rings, last heard from over the 400 days before `now`.
inline QList<Relationship> ringsBenchPeople(int count, const QDateTime& now)
{
    static const char* contexts[] = {"personal", "professional", "group", "family"};
    QList<Relationship> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        Relationship r;
        r.peer_id = QStringLiteral("peer-%1").arg(i, 5, 10, QLatin1Char('0'));
        r.display_name = QStringLiteral("Person %1 Example").arg(i);
        r.channel = QStringLiteral("imessage");
        // Few close people, many far ones, as real graphs have.
        const int ring = i < count / 50 ? 1 : i < count / 10 ? 2 : i < count / 4 ? 3 : i < count / 2 ? 4 : 5;
        r.effective_tier = ring;
        r.peak_tier = std::max(1, ring - 1);
        r.lifetime_score = 2000.0 / (i + 1);
        r.context = QString::fromLatin1(contexts[i % 4]);
        r.msg_count_30d = i % 3;
        r.last_interaction_ts = now.addDays(-(i % 400)).toString(Qt::ISODate);
        list << r;
    }
    return list;
}

} // namespace orvane::bench
