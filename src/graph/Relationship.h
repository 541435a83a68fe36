#pragma once

#include "foundation/json/Json.h"
#include "foundation/json/JsonHooks.h"
#include "graph/ExpertiseItem.h"
#include "graph/NameText.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvane {

// One person as seen on one channel, with what the service computes for that pair. Members carry
// their JSON keys, two of them in camel case. Times stay the texts the service sends.
struct Relationship {
    QString peer_id;
    std::optional<QString> display_name;
    QString channel;
    std::optional<qint64> tier;
    std::optional<qint64> effective_tier;
    std::optional<qint64> peak_tier;
    std::optional<qint64> previous_tier;
    std::optional<QString> context;
    bool is_dormant_strong = false;
    bool is_group_context = false;
    bool is_noise = false;
    qint64 msg_count_lifetime = 0;
    qint64 msg_count_30d = 0;
    qint64 msg_count_90d = 0;
    qint64 msg_count_365d = 0;
    qint64 outbound_count_lifetime = 0;
    qint64 inbound_count_lifetime = 0;
    qint64 distinct_active_days_lifetime = 0;
    std::optional<double> reciprocity_lifetime;
    std::optional<double> burstiness_b;
    std::optional<double> lifetime_score;
    std::optional<QString> first_interaction_ts;
    std::optional<QString> last_interaction_ts;
    std::optional<QString> peak_tier_at;
    std::optional<QString> tier_changed_at;
    std::optional<qint64> user_override_tier;
    bool user_muted = false;
    bool user_hidden = false;
    bool user_pinned = false;
    std::optional<QString> summary_essence;
    std::optional<QStringList> topics_essence;
    std::optional<QString> summary_recent;
    std::optional<QStringList> topics_recent;
    std::optional<QString> relationship_tone;
    std::optional<QString> recent_frozen_at;
    std::optional<QString> essence_generated_at;
    std::optional<QString> recent_generated_at;
    std::optional<QList<ExpertiseItem>> expertise;
    std::optional<qint64> messagingSentCount;
    std::optional<qint64> messagingReceivedCount;

    // `peer_id` "|" `channel`: one person's rows on different channels stay apart.
    QString id() const;

    // `display_name` as stored, or "Unknown" when absent or empty; with the e-mail symbol when the
    // trimmed name is shaped like an e-mail address.
    NameText nameText() const;

    // Messages sent per message received for the person detail: "2+" above two, two decimals up to
    // two, "Sent only" with nothing received; absent when there is nothing to show.
    std::optional<QString> sentReceivedText() const;

    // One record per `peer_id`, each group folded by merged(), highest score first, then by name ("Unknown" for
    // none) in code-point order; equal records keep the order in which their people first appear.
    static QList<Relationship> aggregatedByPerson(const QList<Relationship>& rows);
    // What closestPeople() keeps of a graph.
    struct ClosestPeople {
        QList<Relationship> rows;
        // People in the rows given, kept or not.
        qsizetype people = 0;
    };
    // The rows of the first `maxPeople` people in the order of aggregatedByPerson, each person with at most its first
    // `maxRowsPerPerson` rows, in the order of `rows`; `rows` itself when it is within both bounds.
    static ClosestPeople closestPeople(const QList<Relationship>& rows, qsizetype maxPeople,
                                       qsizetype maxRowsPerPerson);
    // For each row, its person's place in the order of aggregatedByPerson (0 for the closest).
    static std::vector<qsizetype> closenessRanks(const QList<Relationship>& rows);
    // The rows of one person folded into one record, its channel the summary of the person's channels and its
    // messaging counts always present. None for an empty group.
    static std::optional<Relationship> merged(const QList<Relationship>& group);

    bool operator==(const Relationship&) const = default;

    static json::Decoded<Relationship> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, Relationship& out);
    void encodeCompact(json::CompactWriter& out) const;
    QJsonObject encode() const;
};

size_t qHash(const Relationship& relationship, size_t seed = 0) noexcept;

// The reply of GET /relationships. A row the app can't use (a value of another type, a required key missing) is left
// out and counted: it costs that row only.
struct RelationshipsResponse {
    qint64 count = 0;
    json::SkippingList<Relationship> relationships;

    bool operator==(const RelationshipsResponse&) const = default;

    static json::Decoded<RelationshipsResponse> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, RelationshipsResponse& out);
    QJsonObject encode() const;
};

// The reply of POST /relationships/override.
struct OverrideResponse {
    QString status;
    qint64 updated_rows = 0;
    QList<Relationship> relationships;

    static json::Decoded<OverrideResponse> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, OverrideResponse& out);
    QJsonObject encode() const;
};

} // namespace orvane
