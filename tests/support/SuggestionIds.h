#pragma once

#include <QList>
#include <QStringList>

namespace orvane {

// The ids of `cards` (suggestion ids, outreach ids) in list order, for asserting how a list is ordered.
template <class Card>
QStringList idsOf(const QList<Card>& cards)
{
    QStringList ids;
    ids.reserve(cards.size());
    for (const Card& c : cards)
        ids.append(c.id());
    return ids;
}

} // namespace orvane
