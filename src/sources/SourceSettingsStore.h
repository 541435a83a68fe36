#pragma once

#include "sources/SourceSettings.h"

#include <functional>
#include <optional>

namespace orvane {

// The account's saved choice of sources as last read from the cloud.
class SourceSettingsStore {
public:
    using Continuation = std::function<void(const std::optional<SourceSettings>&)>;

    virtual ~SourceSettingsStore() = default;

    virtual std::optional<SourceSettings> settings() const = 0;
    // Queues `continuation` and starts a read unless one runs; every queued continuation is called on the GUI
    // thread with the settings read, or none when the read failed.
    virtual void refresh(Continuation continuation) = 0;

    // The application's one store, created on first use on the GUI thread.
    static SourceSettingsStore& shared();
};

} // namespace orvane
