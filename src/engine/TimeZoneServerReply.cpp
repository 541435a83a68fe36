/*
 * Sorts the outcome of a time-zone write into answered, rejected or unreachable.
 */
#include "engine/TimeZoneServerReply.h"

namespace orvane {

namespace {

bool isUnknownZone(const RequestError& error)
{
    // An error of another type gives null here and so counts as unreachable. The match rests on
    // the server's wording, so a reworded message would too.
    const auto* api = std::get_if<EngineAPIError>(&error);
    return api && api->kind == EngineAPIError::Kind::validationError
           && api->message.contains(QLatin1String("Unknown time zone"), Qt::CaseSensitive);
}

} // namespace

TimeZoneServerReply::TimeZoneServerReply(const RequestOutcome<UserTimezoneSettings>& outcome)
{
    if (outcome) {
        m_kind = Kind::answered;
        m_settings = *outcome;
    } else {
        m_kind = isUnknownZone(outcome.error()) ? Kind::rejected : Kind::unreachable;
    }
}

} // namespace orvane
