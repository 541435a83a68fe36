#pragma once

#include "engine/EngineStatus.h"

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;

// GET "/version" (the 3-second class, resent once after a timeout); none for any failure. The
// completion runs once, on the GUI thread.
void fetchServerVersion(EngineClient& engine, std::function<void(std::optional<VersionInfo>)> completion);

} // namespace orvane
