/*
 * Keeps a single JSON object of feedback vocabularies for the whole store, not one per account, as
 * a row of the meta table. Absence of the row stands for no vocabularies, both when reading and
 * when writing.
 */
#include "EngineStore.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace orvane::engine {

namespace {

// Reader and writer share this key; changing it would orphan a value already stored.
const QString kVocabularyKey = QStringLiteral("feedback_vocabularies");

} // namespace

std::expected<std::optional<QJsonObject>, StoreError> EngineStore::feedbackVocabularies()
{
    auto q = run(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {kVocabularyKey});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>();
    return std::optional(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
}

// Passing nullopt deletes the row, and succeeds even when there is none.
std::expected<void, StoreError> EngineStore::setFeedbackVocabularies(const std::optional<QJsonObject>& vocabularies)
{
    auto r = vocabularies ? run(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?)"
                                               " ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                                {kVocabularyKey, QJsonDocument(*vocabularies).toJson(QJsonDocument::Compact)})
                          : run(QStringLiteral("DELETE FROM meta WHERE key = ?"), {kVocabularyKey});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

} // namespace orvane::engine
