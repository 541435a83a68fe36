/*
 * Reads, bounds, words and writes the rows that describe a person on a channel, and the two
 * replies that carry them. One large field table serves both decoding routes and both encoders.
 * Each decoding route of a row ends by cutting its long texts, so hashing, comparing and encoding
 * a decoded row work on the shortened texts. The display methods then derive a name and a
 * sent-to-received figure from the row without changing it.
 */
#include "graph/Relationship.h"

#include "foundation/json/CompactWriter.h"
#include "foundation/json/FastReader.h"
#include "foundation/json/Fields.h"
#include "foundation/text/BoundedText.h"
#include "foundation/text/FixedDecimals.h"
#include "foundation/text/UnicodeText.h"

#include "graph/IdentifierDisplay.h"
#include "graph/MessagingChannel.h"
#include "graph/RecordHash.h"

namespace orvane {

namespace {

// Adding a member takes an entry here, which covers reading and writing, and another in qHash(),
// which lists the members by hand. The two messaging counts use camel case keys, unlike the rest.
// Absent optionals stay distinct from zero, which sentReceivedText() relies on for those counts.
const auto kRelationshipFields = json::fields<Relationship>(
    json::required("peer_id", &Relationship::peer_id), json::optional("display_name", &Relationship::display_name),
    json::required("channel", &Relationship::channel), json::optional("tier", &Relationship::tier),
    json::optional("effective_tier", &Relationship::effective_tier),
    json::optional("peak_tier", &Relationship::peak_tier),
    json::optional("previous_tier", &Relationship::previous_tier), json::optional("context", &Relationship::context),
    json::required("is_dormant_strong", &Relationship::is_dormant_strong),
    json::required("is_group_context", &Relationship::is_group_context),
    json::required("is_noise", &Relationship::is_noise),
    json::required("msg_count_lifetime", &Relationship::msg_count_lifetime),
    json::required("msg_count_30d", &Relationship::msg_count_30d),
    json::required("msg_count_90d", &Relationship::msg_count_90d),
    json::required("msg_count_365d", &Relationship::msg_count_365d),
    json::required("outbound_count_lifetime", &Relationship::outbound_count_lifetime),
    json::required("inbound_count_lifetime", &Relationship::inbound_count_lifetime),
    json::required("distinct_active_days_lifetime", &Relationship::distinct_active_days_lifetime),
    json::optional("reciprocity_lifetime", &Relationship::reciprocity_lifetime),
    json::optional("burstiness_b", &Relationship::burstiness_b),
    json::optional("lifetime_score", &Relationship::lifetime_score),
    json::optional("first_interaction_ts", &Relationship::first_interaction_ts),
    json::optional("last_interaction_ts", &Relationship::last_interaction_ts),
    json::optional("peak_tier_at", &Relationship::peak_tier_at),
    json::optional("tier_changed_at", &Relationship::tier_changed_at),
    json::optional("user_override_tier", &Relationship::user_override_tier),
    json::required("user_muted", &Relationship::user_muted), json::required("user_hidden", &Relationship::user_hidden),
    json::required("user_pinned", &Relationship::user_pinned),
    json::optional("summary_essence", &Relationship::summary_essence),
    json::optional("topics_essence", &Relationship::topics_essence),
    json::optional("summary_recent", &Relationship::summary_recent),
    json::optional("topics_recent", &Relationship::topics_recent),
    json::optional("relationship_tone", &Relationship::relationship_tone),
    json::optional("recent_frozen_at", &Relationship::recent_frozen_at),
    json::optional("essence_generated_at", &Relationship::essence_generated_at),
    json::optional("recent_generated_at", &Relationship::recent_generated_at),
    json::optional("expertise", &Relationship::expertise),
    json::optional("messagingSentCount", &Relationship::messagingSentCount),
    json::optional("messagingReceivedCount", &Relationship::messagingReceivedCount));

// count is the number the service sent, not the length of the list. As unusable rows are skipped,
// the list can be shorter than count.
const auto kRelationshipsResponseFields = json::fields<RelationshipsResponse>(
    json::required("count", &RelationshipsResponse::count),
    json::required("relationships", &RelationshipsResponse::relationships));

// Holds its rows in a plain QList, not the SkippingList of RelationshipsResponse, so it has no
// count of left-out rows to consult.
const auto kOverrideResponseFields = json::fields<OverrideResponse>(
    json::required("status", &OverrideResponse::status),
    json::required("updated_rows", &OverrideResponse::updated_rows),
    json::required("relationships", &OverrideResponse::relationships));

// What is kept of a row's words is bounded here, once, so neither a view nor the cache ever holds a megabyte name.
void boundWords(Relationship& r)
{
    // Names and the tone share the shorter-text limit kMaxNameUnits, while the two summaries use
    // kMaxShownTextUnits. peer_id and channel are left whole because id() is built from them, and
    // a cut could make two rows share an id.
    r.display_name = boundedText(r.display_name, kMaxNameUnits);
    r.summary_essence = boundedText(r.summary_essence, kMaxShownTextUnits);
    r.summary_recent = boundedText(r.summary_recent, kMaxShownTextUnits);
    r.relationship_tone = boundedText(r.relationship_tone, kMaxNameUnits);
}

} // namespace

// The channel is part of the id because a person has a row per channel: peer "42" on "sms" gives
// "42|sms".
QString Relationship::id() const
{
    return peer_id + u'|' + channel;
}

// Direction controls are removed before both the e-mail test and the emptiness test. A name made
// up of nothing else therefore shows as "Unknown", and a control hidden in an address doesn't stop
// it from being recognised.
NameText Relationship::nameText() const
{
    // A name is shown as it is held: a direction control in it would make it read as another.
    const QString name = withoutDirectionControls(display_name.value_or(QString()));
    // Trimming applies to the pattern test alone; the text keeps its surrounding spaces. The icon
    // depends on the name, so "Unknown" standing in for an empty one doesn't affect it.
    return NameText{
        .emailIcon = IdentifierDisplay::emailPattern().firstMatch(trimmed(name)).has_value(),
        .text = name.isEmpty() ? QStringLiteral("Unknown") : name,
    };
}

// First picks one pair of counts, then words their ratio. The pair is never mixed from two
// sources, as a sent count from one and a received count from the other would give a meaningless
// figure.
std::optional<QString> Relationship::sentReceivedText() const
{
    qint64 sent = 0;
    qint64 received = 0;
    // Both counts must be present. If one is missing, the other is ignored and the channel
    // decides; a present pair is used whatever the channel, even when both are zero.
    if (messagingSentCount && messagingReceivedCount) {
        sent = *messagingSentCount;
        received = *messagingReceivedCount;
    } else if (isMessagingChannel(channel)) {
        // On a messaging channel the lifetime totals stand in for the pair. Outbound is what the
        // user sent, so swapping these two would invert the ratio.
        sent = outbound_count_lifetime;
        received = inbound_count_lifetime;
    } else {
        // The totals of other channels are not presented as messages, so no figure is given for
        // them.
        return std::nullopt;
    }
    // Also guards the division below against a zero count.
    if (received >= 1) {
        // The cast keeps the fraction: 3 sent and 2 received give 1.5, where integer division
        // would give 1.
        const double ratio = static_cast<double>(sent) / static_cast<double>(received);
        // The bound is strict: 4 sent for 2 received is exactly 2 and is still written with two
        // decimals, while 5 for 2 is 2.5 and becomes "2+".
        if (ratio > 2.0)
            return QStringLiteral("2+");
        return fixedDecimals(ratio, 2);
    }
    // Reached when nothing was received, so there is no ratio to show. With nothing sent either,
    // the result is absent.
    if (sent > 0)
        return QStringLiteral("Sent only");
    return std::nullopt;
}

// The texts are bounded after decoding and only on success, since a failed result holds no row to
// change. Both routes must call boundWords(), or the same row would compare and hash differently
// depending on how it was read.
json::Decoded<Relationship> Relationship::decode(const QJsonValue& value)
{
    auto decoded = kRelationshipFields.decode(value);
    if (decoded)
        boundWords(*decoded);
    return decoded;
}

// On false, out has not been bounded and may not be complete, so a caller must not use it.
bool Relationship::decodeFast(json::FastValue& value, Relationship& out)
{
    if (!json::readFast(kRelationshipFields, value, out))
        return false;
    boundWords(out);
    // Views key their tables with it for as long as the app runs.
    json::keepApart(out.peer_id);
    return true;
}

// Writes straight into the caller's writer, without building a QJsonObject as encode() does.
// Sharing the table keeps the two outputs on the same keys.
void Relationship::encodeCompact(json::CompactWriter& out) const
{
    json::writeCompact(kRelationshipFields, out, *this);
}

QJsonObject Relationship::encode() const
{
    return kRelationshipFields.encode(*this);
}

// Covers every member that the defaulted operator== compares, including the times and generated
// texts, so a change in any of them normally changes the hash. It is a hash of the row's content;
// for a stable identity of a row use id(). Keep the list in step with the struct, as a forgotten
// member goes unnoticed by the compiler and makes rows that differ only there collide.
size_t qHash(const Relationship& r, size_t seed) noexcept
{
    return RecordHash(seed)
        .add(r.peer_id)
        .add(r.display_name)
        .add(r.channel)
        .add(r.tier)
        .add(r.effective_tier)
        .add(r.peak_tier)
        .add(r.previous_tier)
        .add(r.context)
        .add(r.is_dormant_strong)
        .add(r.is_group_context)
        .add(r.is_noise)
        .add(r.msg_count_lifetime)
        .add(r.msg_count_30d)
        .add(r.msg_count_90d)
        .add(r.msg_count_365d)
        .add(r.outbound_count_lifetime)
        .add(r.inbound_count_lifetime)
        .add(r.distinct_active_days_lifetime)
        .add(r.reciprocity_lifetime)
        .add(r.burstiness_b)
        .add(r.lifetime_score)
        .add(r.first_interaction_ts)
        .add(r.last_interaction_ts)
        .add(r.peak_tier_at)
        .add(r.tier_changed_at)
        .add(r.user_override_tier)
        .add(r.user_muted)
        .add(r.user_hidden)
        .add(r.user_pinned)
        .add(r.summary_essence)
        .add(r.topics_essence)
        .add(r.summary_recent)
        .add(r.topics_recent)
        .add(r.relationship_tone)
        .add(r.recent_frozen_at)
        .add(r.essence_generated_at)
        .add(r.recent_generated_at)
        .add(r.expertise)
        .add(r.messagingSentCount)
        .add(r.messagingReceivedCount)
        .value();
}

json::Decoded<RelationshipsResponse> RelationshipsResponse::decode(const QJsonValue& value)
{
    return kRelationshipsResponseFields.decode(value);
}

bool RelationshipsResponse::decodeFast(json::FastValue& value, RelationshipsResponse& out)
{
    return json::readFast(kRelationshipsResponseFields, value, out);
}

// Writes count as it was received, without recomputing it from the rows that were kept.
QJsonObject RelationshipsResponse::encode() const
{
    return kRelationshipsResponseFields.encode(*this);
}

json::Decoded<OverrideResponse> OverrideResponse::decode(const QJsonValue& value)
{
    return kOverrideResponseFields.decode(value);
}

bool OverrideResponse::decodeFast(json::FastValue& value, OverrideResponse& out)
{
    return json::readFast(kOverrideResponseFields, value, out);
}

QJsonObject OverrideResponse::encode() const
{
    return kOverrideResponseFields.encode(*this);
}

} // namespace orvane
