#pragma once

namespace orvane {

// What became of one feedback send; the flag stores settle their ledgers by it.
enum class FlagOutcome { recorded, rateLimited, unreadable, failed };

} // namespace orvane
