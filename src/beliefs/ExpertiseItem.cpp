/*
 * Carries expertise items and their evidence to and from JSON and hashes both. One field table per
 * type drives its decode and its encode, so each JSON key is spelled once for both directions.
 */
#include "beliefs/ExpertiseItem.h"

#include "foundation/json/Fields.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

const auto kExpertiseEvidenceFields = json::fields<ExpertiseEvidence>(
    json::required("text", &ExpertiseEvidence::text),
    json::optional("source", &ExpertiseEvidence::source));

// A member added to the struct needs an entry here to travel in JSON and an `add` in `qHash`
// below; the defaulted `operator==` takes it in by itself.
const auto kExpertiseItemFields = json::fields<ExpertiseItem>(
    json::required("id", &ExpertiseItem::id),
    json::required("domain", &ExpertiseItem::domain),
    json::optional("category", &ExpertiseItem::category),
    json::optional("level", &ExpertiseItem::level),
    json::optional("basis", &ExpertiseItem::basis),
    json::optional("evidence", &ExpertiseItem::evidence));

} // namespace

json::Decoded<ExpertiseEvidence> ExpertiseEvidence::decode(const QJsonValue& value)
{
    return kExpertiseEvidenceFields.decode(value);
}

QJsonObject ExpertiseEvidence::encode() const
{
    return kExpertiseEvidenceFields.encode(*this);
}

size_t qHash(const ExpertiseEvidence& e, size_t seed) noexcept
{
    return RecordHash(seed).add(e.text).add(e.source).value();
}

json::Decoded<ExpertiseItem> ExpertiseItem::decode(const QJsonValue& value)
{
    return kExpertiseItemFields.decode(value);
}

QJsonObject ExpertiseItem::encode() const
{
    return kExpertiseItemFields.encode(*this);
}

size_t qHash(const ExpertiseItem& item, size_t seed) noexcept
{
    // Equal items must give equal hashes, which is why the members added here are ones that
    // `operator==` compares too.
    return RecordHash(seed)
        .add(item.id)
        .add(item.domain)
        .add(item.category)
        .add(item.level)
        .add(item.basis)
        .add(item.evidence)
        .value();
}

} // namespace orvane
