/*
 * Reads name suggestions from JSON, with one constant table for a suggestion and one for the reply
 * that lists them; each `decode` only passes its value to the matching table.
 */
#include "graph/NameSuggestion.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// The string keys must match the JSON exactly, while the member pointers follow a rename in C++.
// `reason` is the one field declared optional.
const auto kNameSuggestionFields = json::fields<NameSuggestion>(json::required("id", &NameSuggestion::id),
                                                                json::required("person_id", &NameSuggestion::person_id),
                                                                json::required("shown_as", &NameSuggestion::shown_as),
                                                                json::required("name", &NameSuggestion::name),
                                                                json::optional("reason", &NameSuggestion::reason));

// The list is the only field declared, so anything else in the reply has no member to go to.
const auto kNameSuggestionsResponseFields = json::fields<NameSuggestionsResponse>(
    json::required("name_suggestions", &NameSuggestionsResponse::name_suggestions));

} // namespace

json::Decoded<NameSuggestion> NameSuggestion::decode(const QJsonValue& value)
{
    return kNameSuggestionFields.decode(value);
}

json::Decoded<NameSuggestionsResponse> NameSuggestionsResponse::decode(const QJsonValue& value)
{
    return kNameSuggestionsResponseFields.decode(value);
}

} // namespace orvane
