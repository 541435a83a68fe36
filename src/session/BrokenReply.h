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

// No answer came in time: the servers stayed silent past the idle time-out, or the reply was still unfinished at its
// deadline. Several in a row mean the servers do not answer.
inline bool isUnanswered(const RequestError& error)
{
    const auto* api = std::get_if<EngineAPIError>(&error);
    return api && api->kind == EngineAPIError::Kind::timeout;
}

} // namespace orvane
