#pragma once

// Time-zone settings as tests build them, and the time-zone card's functions with nothing live behind them: the account
// and this computer's zone as given, no server answer unless the caller sets `client`, nothing accepted or counted.
// Replies are still delivered a turn later, as the live card does it.

#include "settings/TimeZoneCardModel.h"

#include <functional>
#include <optional>

namespace orvane::testing {

// Settings pinned to `zone`, as the server sends them.
inline UserTimezoneSettings pinned(const QString& zone)
{
    return UserTimezoneSettings{zone, false, zone};
}

inline TimeZoneCardModel::Deps quietTimeZoneDeps(std::function<std::optional<QString>()> account,
                                                 std::function<QString()> macZone,
                                                 std::shared_ptr<Scheduler> scheduler = Scheduler::live())
{
    TimeZoneCardModel::Deps deps = TimeZoneCardModel::Deps::live();
    deps.client.fetch = [](TimeZoneSettingsClient::FetchCompletion) {};
    deps.client.update = [](const std::optional<QString>&, bool, TimeZoneSettingsClient::UpdateCompletion) {};
    deps.client.reportMac = [] {};
    deps.account = std::move(account);
    deps.accept = [](const UserTimezoneSettings&, const std::optional<QString>&) {};
    deps.writeBoundary = [] {};
    deps.writeCount = [] { return 0; };
    deps.macZone = std::move(macZone);
    deps.scheduler = std::move(scheduler);
    return deps;
}

} // namespace orvane::testing
