#pragma once

#include <QList>
#include <QStringList>

namespace orvane {

// The suggestion ids of `cards` in list order, for asserting how a card list is ordered.
template <class Card>
QStringList idsOf(const QList<Card>& cards)
{
    QStringList ids;
    ids.reserve(cards.size());
    for (const Card& c : cards)
        ids.append(c.suggestionId);
    return ids;
}

} // namespace orvane
