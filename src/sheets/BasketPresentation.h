#pragma once

// The rules and texts of baskets: how cards group into baskets, their titles, a line's status and sentences, the
// summary over all lines, the titles of texted cart links and the sentence after opening carts. Pure; any thread.

#include "commerce/CommerceBasketLink.h"
#include "commerce/CommerceCards.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommercePurchaseSheet.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane::BasketPresentation {

enum class LineStatus { loading, ready, needsChoice, unavailable };

// Cards sharing a group id form one basket; a card without one is a basket of its own that no group id can join.
// Baskets keep the order their first card came in, cards their given order.
QList<QList<RackCard>> rackBaskets(const QList<RackCard>& cards);
QList<QList<AskCard>> askBaskets(const QList<AskCard>& cards);

// "3 things from Sam", or "3 things from your message" when the first card is the user's own or names nobody.
QString askBasketTitle(const QList<AskCard>& basket);

// The names trimmed, blanks dropped: "a", "a and b", "a, b and c".
QString joinedNames(const QStringList& names);

LineStatus status(bool isLoaded, bool isFailed, const std::optional<CommercePrepareResponse>& prepared);
QString statusText(LineStatus status, const std::optional<CommercePrepareResponse>& prepared);

// "$3.00" for no currency or USD in any case, "3.00" for an empty one, else "GBP 3.00".
QString price(double amount, const std::optional<QString>& currency);

// "×2 · $3.00 · Shop", each part only when known.
QString lineDetail(const CommercePurchaseSheet& sheet);

// "Finding each item…" while any line loads, else "2 ready · 1 needs a choice · 1 not found".
QString summary(const QList<LineStatus>& statuses);

// The title of one cart in a texted purchase link; `productNames` maps run ids to their line's product name.
QString linkTitle(const CommerceBasketLink& link, const QHash<QString, QString>& productNames);

// The sentence after opening `opened` of the carts of `links`.
QString cartMessage(const QList<CommerceBasketLink>& links, int opened);

} // namespace orvane::BasketPresentation
