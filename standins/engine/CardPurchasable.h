#pragma once

#include <QJsonObject>
#include <QString>

namespace orvane::engine {

// What a buying card of `kind` ("rack", "ask", "restock") offers to buy when no suggestion was seeded for it: one
// candidate and one pick, made from what the card itself says (its product, store and last price), so every card the
// app shows can become an intent with picks.
QJsonObject purchasableFromCard(const QString& kind, const QJsonObject& card);

// What a typed request asks for, as a list shows it: the leading verbs and fillers dropped, the first letter
// capitalised ("buy running socks" → "Running socks").
QString requestedThing(const QString& request);

} // namespace orvane::engine
