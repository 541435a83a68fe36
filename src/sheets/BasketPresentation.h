#pragma once

#include "commerce/CommerceCards.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvane {

// How cards that belong together are gathered into baskets and named.
namespace BasketPresentation {

// Cards with the same non-empty group id form one basket; a card without a group id is a basket of its own. Baskets
// come in the order their first card comes, cards keep their order.
QList<QList<RackCard>> rackBaskets(const QList<RackCard>& cards);
QList<QList<AskCard>> askBaskets(const QList<AskCard>& cards);

// "Milk", "Milk and eggs", "Milk, eggs and bread": each name trimmed, empty ones left out.
QString joinedNames(const QStringList& names);

// "3 things from Sam" when the first card is someone else's and names them, else "3 things from your message".
QString askBasketTitle(const QList<AskCard>& cards);

} // namespace BasketPresentation

} // namespace orvane
