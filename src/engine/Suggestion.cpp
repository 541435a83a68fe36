/*
 * Converts a suggestion from and to JSON. Both directions go through one field table, so the keys
 * read and the keys written cannot drift apart.
 */
#include "engine/Suggestion.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// Maps the snake_case keys of the API to the camelCase members, such as group_id to groupId. Six
// keys must be present: id, group_id, action_type, target_app, score and context. A member added
// to the struct is neither read nor written until it has an entry here.
const auto kSuggestionFields = json::fields<Suggestion>(
    json::required("id", &Suggestion::id), json::required("group_id", &Suggestion::groupId),
    json::required("action_type", &Suggestion::actionType), json::required("target_app", &Suggestion::targetApp),
    json::optional("text", &Suggestion::text), json::required("score", &Suggestion::score),
    json::required("context", &Suggestion::context), json::optional("search_url", &Suggestion::searchUrl),
    json::optional("type", &Suggestion::type), json::optional("person_name", &Suggestion::personName),
    json::optional("platform", &Suggestion::platform), json::optional("age_description", &Suggestion::ageDescription),
    json::optional("due_ts", &Suggestion::dueTs), json::optional("due_date", &Suggestion::dueDate),
    json::optional("action_url", &Suggestion::actionUrl), json::optional("created_at_ms", &Suggestion::createdAtMs),
    json::optional("expires_at_ms", &Suggestion::expiresAtMs),
    json::optional("longevity_tier", &Suggestion::longevityTier));

} // namespace

json::Decoded<Suggestion> Suggestion::decode(const QJsonValue& value)
{
    return kSuggestionFields.decode(value);
}

QJsonObject Suggestion::encode() const
{
    return kSuggestionFields.encode(*this);
}

} // namespace orvane
