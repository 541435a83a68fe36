/*
 * Builds an AccountLocalWipe::Result by chained setters, each changing the same object and
 * returning it, while fields not named keep their defaults.
 */
#pragma once

#include "account/AccountLocalWipe.h"

namespace orvane {

// A wipe result with the named fields set.
struct Wiped {
    AccountLocalWipe::Result r;
    Wiped& complete(bool on = true)
    {
        r.complete = on;
        return *this;
    }
    Wiped& retryScheduled()
    {
        r.retryScheduled = true;
        return *this;
    }
    Wiped& remaining(QStringList paths)
    {
        r.remaining = std::move(paths);
        return *this;
    }
    Wiped& keptOnly()
    {
        r.keptOnly = true;
        return *this;
    }
    Wiped& agentMayWrite()
    {
        r.agentMayWrite = true;
        return *this;
    }
    Wiped& keptForLiveAccount()
    {
        r.keptForLiveAccount = true;
        return *this;
    }
    // Copies the result out, so a chain on a temporary must be converted within the same
    // expression.
    operator AccountLocalWipe::Result() const { return r; }
};

} // namespace orvane
