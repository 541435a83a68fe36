#pragma once

#include "foundation/time/UserTimezoneSettings.h"
#include "session/RequestOutcome.h"

#include <optional>

namespace orvane {

// What a time-zone write came to: the account's settings, a zone the server does not know, or anything else.
class TimeZoneServerReply {
public:
    enum class Kind { answered, rejected, unreachable };

    static TimeZoneServerReply answered(UserTimezoneSettings settings)
    {
        return TimeZoneServerReply(Kind::answered, std::move(settings));
    }
    static TimeZoneServerReply rejected() { return TimeZoneServerReply(Kind::rejected, std::nullopt); }
    static TimeZoneServerReply unreachable() { return TimeZoneServerReply(Kind::unreachable, std::nullopt); }

    // Rejected only for a validation error whose message holds "Unknown time zone" (case-sensitive); every other
    // failure is unreachable.
    explicit TimeZoneServerReply(const RequestOutcome<UserTimezoneSettings>& outcome);

    Kind kind() const { return m_kind; }
    // The settings of an answered reply; absent otherwise.
    const std::optional<UserTimezoneSettings>& settings() const { return m_settings; }

    bool operator==(const TimeZoneServerReply&) const = default;

private:
    TimeZoneServerReply(Kind kind, std::optional<UserTimezoneSettings> settings)
        : m_kind(kind)
        , m_settings(std::move(settings))
    {
    }

    Kind m_kind = Kind::unreachable;
    std::optional<UserTimezoneSettings> m_settings;
};

} // namespace orvane
