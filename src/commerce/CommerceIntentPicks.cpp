/*
 * Turns the polled picks reply and the options of its clarifying question into structs and back to
 * JSON. One table per type pairs each key with a member, and both decode and encode go through it,
 * so a key renamed here changes in both directions at once.
 */
#include "commerce/CommerceIntentPicks.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kPicksOptionFields = json::fields<CommerceIntentPicksOption>(
    json::required("id", &CommerceIntentPicksOption::id), json::required("label", &CommerceIntentPicksOption::label));

// With no key required, an empty object decodes too. It then has `pending` absent, which ends the
// polling just as false does.
const auto kPicksFields = json::fields<CommerceIntentPicks>(
    json::optional("picks", &CommerceIntentPicks::picks), json::optional("pending", &CommerceIntentPicks::pending),
    json::optional("web_pending", &CommerceIntentPicks::webPending),
    json::optional("question", &CommerceIntentPicks::question),
    json::optional("question_options", &CommerceIntentPicks::questionOptions),
    json::optional("search_reply", &CommerceIntentPicks::searchReply),
    json::optional("note", &CommerceIntentPicks::note),
    json::optional("replaces_picks", &CommerceIntentPicks::replacesPicks));

} // namespace

json::Decoded<CommerceIntentPicksOption> CommerceIntentPicksOption::decode(const QJsonValue& value)
{
    return kPicksOptionFields.decode(value);
}

QJsonObject CommerceIntentPicksOption::encode() const
{
    return kPicksOptionFields.encode(*this);
}

json::Decoded<CommerceIntentPicks> CommerceIntentPicks::decode(const QJsonValue& value)
{
    return kPicksFields.decode(value);
}

QJsonObject CommerceIntentPicks::encode() const
{
    return kPicksFields.encode(*this);
}

} // namespace orvane
