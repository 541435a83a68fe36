#pragma once

#include <QString>

#include <optional>

namespace orvane {

// How a purchase by the route's mechanism will be made. Mechanisms are compared exactly; one the tables do
// not know (or none) reads as opening the product page. The labels test the store for emptiness, the
// sentences say "the store" for an empty one.
QString routeButtonLabel(const std::optional<QString>& mechanism, const QString& store);
QString routeAlternativeLabel(const std::optional<QString>& mechanism, const QString& store);
QString routeExplanation(const std::optional<QString>& mechanism, const QString& store);
QString routePayNote(const std::optional<QString>& mechanism, const QString& store, bool addressFilled);
QString routeOpenNote(const QString& mechanism, const QString& store);
// "Text it to me", with the masked handle in brackets when there is one.
QString textItLabel(const QString& handle);
// The store's name in a sentence: "the store" when none is known.
QString storeOrDefault(const QString& store);

} // namespace orvane
