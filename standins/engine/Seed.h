#pragma once

#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

namespace orvane::engine {

class EngineStore;

// Loads demo accounts from a seed file:
//   {"accounts": [{"email", "user_id", "sources_connected": [...], "source_states": [...], "relationships": [...]}]}
// A source state names its "source" and carries the health fields of that source other than the
// message totals and "connected" (which follow the relationships and "sources_connected"); its
// optional "channel" names the relationship channel counted for it (default: the source key up to ":").
// Every time in the seed (a value under a key ending in "_at" or "_ts", at any depth) is an age
// before the seeding, such as "-14d", "-2h30m" or "-17m18.682s"; it is stored as the UTC time that
// long before `now` (seconds since 1970), so seeded data is never dated in the future.
// Loading again replaces each account's data, so it can run at every start.
// Returns the number of accounts loaded.
std::expected<int, QString> loadSeed(EngineStore& store, const QString& path, qint64 now);

// A seed age such as "-14d" or "-2h30m" in milliseconds; none for any other text.
std::optional<qint64> seedAgeMilliseconds(const QString& text);

// The account's "rack_cards", "ask_cards" and "restock_cards", in the records the card polls send. Their "_ms"
// times are ages like the other seed times, stored as milliseconds since 1970. Returns the problem of a bad card.
std::optional<QString> seedCards(EngineStore& store, const QString& userId, const QJsonObject& account, qint64 nowMs);

} // namespace orvane::engine
