/*
 * Validates the seed's feedback vocabularies and passes them to the store. They sit at the top
 * level of the seed, not inside an account, so no user id is involved.
 */
#include "EngineStore.h"
#include "Seed.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

bool isTextList(const QJsonValue& v)
{
    // all_of is true for an empty array, and toArray() makes one from any non-list. The isArray()
    // test is what refuses those, while a truly empty list passes.
    const QJsonArray list = v.toArray();
    return v.isArray() && std::all_of(list.begin(), list.end(), [](const QJsonValue& item) { return item.isString(); });
}

// The reply as the app decodes it: both reason lists required, the summary codes and the limit optional.
std::optional<QString> checkVocabularies(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    if (!value.isObject() || !isTextList(o.value(QStringLiteral("commerce_fact")))
        || !isTextList(o.value(QStringLiteral("person_tier"))))
        return QStringLiteral("feedback_vocabularies needs the text lists commerce_fact and person_tier");
    const QJsonValue summary = o.value(QStringLiteral("person_summary"));
    if (!summary.isUndefined() && !isTextList(summary))
        return QStringLiteral("feedback_vocabularies: person_summary must be a list of texts");
    const QJsonValue limit = o.value(QStringLiteral("note_max_length"));
    // toInteger() falls back to 0 for a fraction: 2.5 is compared with 0 and refused, while 280
    // equals 280 and passes.
    if (!limit.isUndefined() && !(limit.isDouble() && limit.toDouble() == double(limit.toInteger())))
        return QStringLiteral("feedback_vocabularies: note_max_length must be a whole number");
    return std::nullopt;
}

} // namespace

std::optional<QString> seedFeedbackVocabularies(EngineStore& store, const QJsonObject& seed)
{
    // Stays empty when the seed lacks the key; the store is called all the same and receives
    // nullopt.
    std::optional<QJsonObject> vocabularies;
    if (const QJsonValue v = seed.value(QStringLiteral("feedback_vocabularies")); !v.isUndefined()) {
        if (auto problem = checkVocabularies(v))
            return problem;
        vocabularies = v.toObject();
    }
    if (auto r = store.setFeedbackVocabularies(vocabularies); !r)
        return r.error().message;
    return std::nullopt;
}

} // namespace orvane::engine
