/*
 * Decodes, encodes and hashes a recommendation, and words it for display. The stored fields stay
 * as received; the display methods derive their text from them at each call. metaLine() builds on
 * kindLabel() and leaves out whatever is absent or unknown, so a sparse record gives a shorter
 * line and not an error.
 */
#include "graph/RecommendItem.h"

#include "foundation/json/Fields.h"
#include "foundation/text/SealedText.h"
#include "foundation/time/AppTimeZone.h"
#include "graph/ExpertiseItem.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

const auto kRecommendItemFields = json::fields<RecommendItem>(
    json::required("id", &RecommendItem::id), json::optional("item", &RecommendItem::item),
    json::optional("kind", &RecommendItem::kind), json::optional("category", &RecommendItem::category),
    json::optional("sentiment", &RecommendItem::sentiment), json::optional("reason", &RecommendItem::reason),
    json::optional("said_on", &RecommendItem::said_on), json::optional("in_expertise", &RecommendItem::in_expertise),
    json::optional("mentions", &RecommendItem::mentions));

} // namespace

json::Decoded<RecommendItem> RecommendItem::decode(const QJsonValue& value)
{
    return kRecommendItemFields.decode(value);
}

QJsonObject RecommendItem::encode() const
{
    return kRecommendItemFields.encode(*this);
}

std::optional<QString> RecommendItem::readableItem() const
{
    return readableOnceTrimmed(item);
}

std::optional<QString> RecommendItem::readableReason() const
{
    return readableOnceTrimmed(reason);
}

// An unknown kind gives no label, so a new one from the service disappears from metaLine() until
// it is added to the table. Matching is case-sensitive: "brand" gives "Brand", while "Brand" gives
// nothing.
std::optional<QString> RecommendItem::kindLabel() const
{
    // Built once, on the first call, and only read after that.
    static const QHash<QString, QString> labels{
        {QStringLiteral("product"), QStringLiteral("Product")},
        {QStringLiteral("brand"), QStringLiteral("Brand")},
        {QStringLiteral("place"), QStringLiteral("Place")},
        {QStringLiteral("service"), QStringLiteral("Service")},
    };
    if (!kind)
        return std::nullopt;
    const auto found = labels.constFind(*kind);
    return found == labels.cend() ? std::nullopt : std::optional(*found);
}

// The order of the steps below is the order on screen. With sentiment "negative", kind "brand",
// category "other", no said_on and 3 mentions, the line is "Warns against · Brand · ×3".
QString RecommendItem::metaLine() const
{
    QStringList parts;
    // Comparing an absent optional with a text is simply false, so no separate presence test is
    // needed.
    if (sentiment == u"negative")
        parts.append(QStringLiteral("Warns against"));
    if (const auto label = kindLabel())
        parts.append(*label);
    // "other" would tell the reader nothing, so it is dropped like an empty category.
    if (category && !category->isEmpty() && *category != u"other")
        parts.append(ExpertiseItem::categoryTitle(*category));
    if (said_on) {
        // Always the English month, whatever the user's locale: the line reads like the rest of the row.
        if (const auto month = reformatDayString(*said_on, QStringLiteral("MMM yyyy"), true))
            parts.append(*month);
    }
    // A single mention is the plain case and adds nothing; zero and negative counts are dropped by
    // the same test.
    if (mentions && *mentions >= 2)
        parts.append(QStringLiteral("\u00D7") + QString::number(*mentions));
    return parts.join(QStringLiteral(" \u00B7 "));
}

// The presence of each optional is hashed before its value, so an absent in_expertise differs from
// one that is false, just as operator== tells them apart.
size_t qHash(const RecommendItem& r, size_t seed) noexcept
{
    return RecordHash(seed)
        .add(r.id)
        .add(r.item)
        .add(r.kind)
        .add(r.category)
        .add(r.sentiment)
        .add(r.reason)
        .add(r.said_on)
        .add(r.in_expertise)
        .add(r.mentions)
        .value();
}

} // namespace orvane
