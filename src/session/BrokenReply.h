#pragma once

#include "session/RequestOutcome.h"

#include <variant>

namespace orvane {

// An answer came, but a broken one: the servers failed it, or it does not read. Several in a row mean what a view
// shows of that data is no longer current.
inline bool isBrokenReply(const RequestError& error)
{
    const auto* api = std::get_if<EngineAPIError>(&error);
    return api
           && (api->kind == EngineAPIError::Kind::serverError || api->kind == EngineAPIError::Kind::invalidResponse);
}

} // namespace orvane
