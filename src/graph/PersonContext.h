#pragma once

#include "foundation/json/Json.h"
#include "foundation/json/JsonHooks.h"
#include "graph/BoughtItem.h"
#include "graph/ExpertiseItem.h"
#include "graph/RecommendItem.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// What the person panel shows of a text: trimmed, and absent when that leaves nothing or the text
// is sealed ("kenc:v1:" once trimmed; other "kenc:" texts are shown).
//
// The list operations below keep the entries whose tested text has a visible form, whole and
// untrimmed, in the reply's order; a missing list gives an empty one.

// One open loop or thread between the user and the person; "thread" (exactly) marks a thread.
struct PersonLoop {
    QString id;
    QString kind;
    std::optional<QString> what;
    std::optional<QString> owner;
    std::optional<QString> status;
    std::optional<QString> since;

    std::optional<QString> visibleWhat() const;

    bool operator==(const PersonLoop&) const = default;

    static json::Decoded<PersonLoop> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, PersonLoop& out);
    QJsonObject encode() const;
};

size_t qHash(const PersonLoop& loop, size_t seed = 0) noexcept;

// One fact stated about the person.
struct PersonFact {
    QString id;
    std::optional<QString> fact;
    std::optional<QString> about;
    std::optional<QString> durability;
    std::optional<double> confidence;
    std::optional<QString> stated_at;

    std::optional<QString> visibleText() const;

    bool operator==(const PersonFact&) const = default;

    static json::Decoded<PersonFact> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, PersonFact& out);
    QJsonObject encode() const;
};

size_t qHash(const PersonFact& fact, size_t seed = 0) noexcept;

struct PersonContextData {
    std::optional<QList<PersonFact>> facts;
    std::optional<QList<PersonLoop>> loops;

    static json::Decoded<PersonContextData> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, PersonContextData& out);
    QJsonObject encode() const;
};

// The reply of GET /persons/context. One malformed entry fails the whole reply.
struct PersonContextResponse {
    std::optional<QString> person_id;
    std::optional<QString> display_name;
    std::optional<QString> markdown;
    std::optional<PersonContextData> data;
    std::optional<QList<ExpertiseItem>> expertise;
    std::optional<QList<RecommendItem>> recommends;
    std::optional<QList<BoughtItem>> bought;

    // The loops with a visible `what`: those of any kind but "thread", and the threads.
    QList<PersonLoop> openLoops() const;
    QList<PersonLoop> threads() const;
    QList<PersonFact> visibleFacts() const;
    // Entries whose `item` (recommendations) or `product` (purchases) is visible.
    QList<RecommendItem> visibleRecommends() const;
    QList<BoughtItem> visibleBought() const;

    static json::Decoded<PersonContextResponse> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, PersonContextResponse& out);
    QJsonObject encode() const;
};

} // namespace orvane
