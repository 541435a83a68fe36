#pragma once

#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

namespace orvane::engine {

class EngineStore;

// Loads demo accounts from a seed file:
//   {"accounts": [{"email", "user_id", "sources_connected": [...], "source_states": [...], "relationships": [...],
//                  "network_score": {...}}]}
// A source state names its "source" and carries the health fields of that source other than the
// message totals and "connected" (which follow the relationships and "sources_connected"); its
// optional "channel" names the relationship channel counted for it (default: the source key up to ":").
// The optional "network_score" is the account's network score reply as served; an account without
// one is not scored (the route answers 404).
// An account may also carry "purchase_history" (see seedPurchaseHistory), "shopping_agent" (the executor status
// reply) and "outreach" ({"inferred_region", "no_listings_queries": searches that find nothing, "records": outreach
// records as the app reads them}).
// Every time in the seed (a value under a key ending in "_at", "_ts" or "_ms", at any depth) is an age
// before the seeding, such as "-14d", "-2h30m" or "-17m18.682s"; it is stored as the UTC time that
// long before `now` (seconds since 1970), as text, or for "_ms" as milliseconds since 1970, so seeded
// data is never dated in the future.
// Loading again replaces each account's data, so it can run at every start.
// Returns the number of accounts loaded.
std::expected<int, QString> loadSeed(EngineStore& store, const QString& path, qint64 now);

// Turns every seeded time in `value` (see above) into the time that long before `nowMs`; the failure names the key.
std::optional<QString> resolveSeedTimes(QJsonValue& value, qint64 nowMs);

// The same for the picks of a purchasable suggestion, which the app reads with milliseconds: only texts under "_ms"
// keys and a product's "checked_at" are ages, each stored as milliseconds; times given as numbers stand.
std::optional<QString> resolvePickAges(QJsonValue& value, qint64 nowMs);

// The account's "rack_cards", "ask_cards" and "restock_cards", in the records the card polls send. Their "_ms"
// times are ages like the other seed times, stored as milliseconds since 1970. Returns the problem of a bad card.
std::optional<QString> seedCards(EngineStore& store, const QString& userId, const QJsonObject& account, qint64 nowMs);

// The account's "purchase_history": purchase records as the history route sends them, each with an "id"; their
// "purchased_at_ms" are ages like the other seed times. Returns the problem of a bad record.
std::optional<QString> seedPurchaseHistory(EngineStore& store, const QString& userId, const QJsonObject& account,
                                           qint64 nowMs);

// The account's "purchasable" suggestions, each {"suggestion_id", "product_query", "quantity", "source_platform",
// "source_excerpt", "merchant_domain", "merchant_name", "candidates": [{"id", "label", "brand", "price"}]} with at
// least one candidate; the first candidate is the one a prepare settles on by default. Optional: "picks" (served as
// they stand; a product's "checked_at" may be an age like the other seed times, stored as milliseconds since 1970),
// "ranked_candidates", "refine_turns" ({"message"} or {"answer": option index} or neither, and the "reply"), and a
// search that is still going on for the account's first polls: "pending_polls" (how many), "picks_while_pending"
// (how many of the picks those polls and the prepare before them show) and "pending_note" (the note they carry).
// Loading forgets how often the account has read its pages. Returns the problem of a bad one.
std::optional<QString> seedPurchasable(EngineStore& store, const QString& userId, const QJsonObject& account,
                                       qint64 nowMs);

// The account's pick detail pages ("pick_details": {pick_id, detail}) and price histories ("price_histories":
// {product_key, history}), served as they stand once their ages are resolved.
std::optional<QString> seedPickPages(EngineStore& store, const QString& userId, const QJsonObject& account,
                                     qint64 nowMs);

// The account's "pending_features", in the order they are applied, as the pending list sends them (each with its
// "feature_key", "description", "status", "requires_local_access" and "estimated_duration_sec"). Returns the problem
// of a bad one.
std::optional<QString> seedFeatures(EngineStore& store, const QString& userId, const QJsonObject& account);

} // namespace orvane::engine

namespace orvane::engine {

// The account's people: "persons" (person detail records, each with an "id"), "merges" (each {"id", "person_a",
// "person_b", "confidence", "reason", "status"}, a side {"name", "platform", "identifier", "type", "person_id"}),
// "name_suggestions" (each with an "id" and a "status", "pending" when absent), "peer_monthly" (points as the monthly
// route sends them, each with its "peer_id" and "months_ago" in place of "year_month"), "contact_card" ({"phone",
// "emails"}), "text_consent" and "connections" (each with a "peer_user_id"). Returns the problem of a bad record.
std::optional<QString> seedPeople(EngineStore& store, const QString& userId, const QJsonObject& account, qint64 nowMs);

} // namespace orvane::engine

namespace orvane::engine {

// The seed's top-level "feedback_vocabularies": the vocabulary reply as served to every account (both reason lists
// required, "person_summary" and "note_max_length" optional). Without it the route offers every code it knows and a
// note limit of 280. Returns the problem of a bad entry.
std::optional<QString> seedFeedbackVocabularies(EngineStore& store, const QJsonObject& seed);

// The account's first graph set-up, "graph_setup": stages {"reads": n, "setup": the reply as the set-up route sends
// it}, served in order, each for its number of reads; the last one stays. Its times are ages like the other seed
// times. Returns the problem of a bad stage.
std::optional<QString> seedGraphSetup(EngineStore& store, const QString& userId, const QJsonObject& account,
                                      qint64 nowMs);
} // namespace orvane::engine

namespace orvane::engine {

// The account's "person_contexts": the person context reply of each person, with its "person_id", as the context
// route sends it ({"person_id", "data": {"facts", "loops"}, "expertise", "recommends", "bought"}). Its times are ages
// like the other seed times; so are a loop's "since" and a recommendation's "said_on". A purchase's "when" is words
// ("last month"), sent as written. Returns the problem of a bad entry.
std::optional<QString> seedPersonContexts(EngineStore& store, const QString& userId, const QJsonObject& account,
                                          qint64 nowMs);

// The account's Link wallet ("link_wallet": enabled, connected, device_id), when the seed names one.
std::optional<QString> seedLinkWallet(EngineStore& store, const QString& userId, const QJsonObject& account);

} // namespace orvane::engine

namespace orvane::engine {

// What the service believes about the account: "beliefs_ready" (true: the beliefs route serves the beliefs; false or
// absent: it answers that they are not ready), "beliefs_generated_at" (an age), "belief_headlines" (each with its
// "rank"), "beliefs" (each with its "belief_key" and "category"; a "since", "until", "event_start" or "event_end" of
// the form "+21d" or "-400d" becomes that day counted from the seeding day, any other date is served as written) and
// "commerce_facts" (each with its "fact_key" and "kind"; a fact whose "status" is "expired" is served only when the
// expired facts are asked for), all in the order the routes send them. Times are ages like the other seed times.
// Returns the problem of a bad entry.
std::optional<QString> seedBeliefs(EngineStore& store, const QString& userId, const QJsonObject& account, qint64 nowMs);

// The account's own "expertise": the reply the expertise route sends, {"status", "generated_at", "items"}. "status" is
// served as seeded ("pending" while the account's history is still being read) and is "ready" when left out;
// "generated_at" is an age like the other seed times; every item needs its "id" and "domain". An account without one
// gets a ready reply with no items. Returns the problem of a bad entry.
std::optional<QString> seedUserExpertise(EngineStore& store, const QString& userId, const QJsonObject& account,
                                         qint64 nowMs);

} // namespace orvane::engine
