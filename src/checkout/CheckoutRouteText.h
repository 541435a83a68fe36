#pragma once

#include <QString>

#include <optional>

namespace orvane {

// One sentence telling the user what a checkout route will do; none for no mechanism or one not known here.
// An empty merchant name reads "the store".
std::optional<QString> routeDescription(const std::optional<QString>& mechanism, const std::optional<QString>& outcome,
                                        const std::optional<QString>& linkType, const QString& merchantName);
// The hint under the Prepare Checkout button, for when the route has no sentence of its own.
QString prepareCheckoutHint(const std::optional<QString>& linkType, const QString& merchantName);

} // namespace orvane
