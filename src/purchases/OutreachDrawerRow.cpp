#include "purchases/OutreachDrawerRow.h"

namespace orvane {

QString outreachErrorMessage(const RequestError& error)
{
    const QString general = QStringLiteral("Couldn’t reach the shopping agent — try again.");
    const auto* api = std::get_if<EngineAPIError>(&error);
    if (!api)
        return general;
    if (api->kind == EngineAPIError::Kind::rateLimited)
        return QStringLiteral("One search at a time — try again in a few seconds.");
    if (api->kind != EngineAPIError::Kind::validationError)
        return general;
    const QString& message = api->message;
    if (message == QLatin1String("contact_seller_disabled") || message.startsWith(QLatin1String("site_policy_")))
        return QStringLiteral("The shopping agent is off.");
    if (message == QLatin1String("marketplace_disabled"))
        return QStringLiteral("Facebook Marketplace is off.");
    if (message == QLatin1String("outreach_searching"))
        return QStringLiteral("Still searching — wait for the listings.");
    if (message == QLatin1String("query is empty") || message == QLatin1String("Validation error"))
        return QStringLiteral("That ask is too long or empty for a search.");
    return general;
}

} // namespace orvane
