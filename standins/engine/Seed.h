#pragma once

#include <QString>

#include <expected>

namespace orvane::engine {

class EngineStore;

// Loads demo accounts from a seed file:
//   {"accounts": [{"email", "user_id", "sources_connected": [...], "relationships": [...]}]}
// Loading again replaces each account's data, so it can run at every start.
// Returns the number of accounts loaded.
std::expected<int, QString> loadSeed(EngineStore& store, const QString& path, qint64 now);

} // namespace orvane::engine
