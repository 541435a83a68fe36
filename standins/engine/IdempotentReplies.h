#pragma once

#include "HttpTypes.h"
#include "RouteTable.h"

#include <functional>

namespace orvane::engine {

class EngineService;

// A signed-in POST that carries an "Idempotency-Key" acts once per key and account: the first reply is kept for a
// day and answers every repeat without running the route again. The same key with another method, path or body is
// refused with 422. Requests without the header, and server failures (5xx, which are not kept), run as usual.
EngineReply answerOnce(EngineService& service, const RouteCall& call, const std::function<EngineReply()>& run);

} // namespace orvane::engine
