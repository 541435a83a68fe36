/*
 * Converts a search progress note between JSON and its struct through one key table used in both
 * directions.
 */
#include "commerce/BuyerSearchNote.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// "id" is required because notes are told apart by it when each is to be said only once. "kind"
// stays free text, so kinds other than kKindBan decode as well.
const auto kNoteFields = json::fields<BuyerSearchNote>(json::required("id", &BuyerSearchNote::id),
                                                       json::required("text", &BuyerSearchNote::text),
                                                       json::optional("steps", &BuyerSearchNote::steps),
                                                       json::optional("added", &BuyerSearchNote::added),
                                                       json::optional("kind", &BuyerSearchNote::kind));

} // namespace

json::Decoded<BuyerSearchNote> BuyerSearchNote::decode(const QJsonValue& value)
{
    return kNoteFields.decode(value);
}

QJsonObject BuyerSearchNote::encode() const
{
    return kNoteFields.encode(*this);
}

} // namespace orvane
