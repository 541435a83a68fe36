/*
 * Asks the server for its version through EngineClient and hands the caller a plain optional.
 */
#include "engine/ServerVersion.h"

#include "engine/EngineClient.h"

namespace orvane {

void fetchServerVersion(EngineClient& engine, std::function<void(std::optional<VersionInfo>)> completion)
{
    engine.request<VersionInfo>(QStringLiteral("GET"), QStringLiteral("/version"), std::nullopt, RequestTimeout::s3,
                                true, {}, [completion = std::move(completion)](RequestOutcome<VersionInfo> outcome) {
                                    // The error is dropped here, so a caller cannot tell a timeout
                                    // from a reply that did not decode.
                                    completion(outcome ? std::optional<VersionInfo>(std::move(*outcome))
                                                       : std::nullopt);
                                });
}

} // namespace orvane
