/*
 * Keeps each account's headlines, beliefs and commerce facts as compact JSON records, numbered by
 * position so that a list is read back in the order it was saved. Beliefs are spread over two
 * tables: belief_states says whether they are ready and when they were generated, and
 * belief_records holds headlines and beliefs side by side, told apart by kind. The replace methods
 * delete the account's old records and insert the new list instead of merging, and they stop at
 * the first statement that fails. The read methods rebuild the lists from those rows.
 */
#include "EngineStore.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace orvane::engine {

namespace {

const QString kHeadline = QStringLiteral("headline");
const QString kBelief = QStringLiteral("belief");

} // namespace

// The belief_states row decides whether the account has beliefs at all. Without it the result is
// an empty optional and belief_records is not read; with it, both lists may still be empty.
std::expected<std::optional<BeliefsRow>, StoreError> EngineStore::beliefs(const QString& userId)
{
    auto state = run(QStringLiteral("SELECT ready, generated_at FROM belief_states WHERE user_id = ?"), {userId});
    if (!state)
        return std::unexpected(state.error());
    if (!state->next())
        return std::optional<BeliefsRow>{};
    BeliefsRow row;
    row.ready = state->value(0).toInt() != 0;
    // A NULL time leaves generatedAt unset, which differs from an empty string; replaceBeliefs
    // writes NULL for the same case.
    if (!state->value(1).isNull())
        row.generatedAt = state->value(1).toString();
    auto records = run(
        QStringLiteral("SELECT kind, record FROM belief_records WHERE user_id = ? ORDER BY kind, position"), {userId});
    if (!records)
        return std::unexpected(records.error());
    // Rows of any kind other than "headline" land in beliefs. Sorting by position within each kind
    // restores the saved order of both lists.
    while (records->next()) {
        const QJsonObject record = QJsonDocument::fromJson(records->value(1).toByteArray()).object();
        (records->value(0).toString() == kHeadline ? row.headlines : row.beliefs).append(record);
    }
    return std::optional<BeliefsRow>(row);
}

std::expected<void, StoreError> EngineStore::replaceBeliefs(const QString& userId, const BeliefsRow& row)
{
    if (auto r = run(QStringLiteral("DELETE FROM belief_records WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    // A missing time is bound as a null of string type, so the column becomes NULL and beliefs()
    // reads it back as unset.
    const QVariant generatedAt = row.generatedAt ? QVariant(*row.generatedAt) : QVariant(QMetaType(QMetaType::QString));
    if (auto r = run(QStringLiteral("INSERT INTO belief_states (user_id, ready, generated_at) VALUES (?, ?, ?)"
                                    " ON CONFLICT(user_id) DO UPDATE SET ready = excluded.ready,"
                                    " generated_at = excluded.generated_at"),
                     {userId, row.ready ? 1 : 0, generatedAt});
        !r)
        return std::unexpected(r.error());
    // Positions restart at 0 for each kind: two headlines and three beliefs are stored as headline
    // 0, 1 and belief 0, 1, 2. The pairs hold pointers so that the lists are not copied.
    for (const auto& [kind, records] : {std::pair{kHeadline, &row.headlines}, std::pair{kBelief, &row.beliefs}}) {
        int position = 0;
        for (const QJsonObject& record : *records) {
            auto r = run(
                QStringLiteral("INSERT INTO belief_records (user_id, kind, position, record) VALUES (?, ?, ?, ?)"),
                {userId, kind, position++, compactJson(record)});
            if (!r)
                return std::unexpected(r.error());
        }
    }
    return {};
}

// The bound number switches the filter. With 1 the OR is true for every row, so expired facts are
// included; with 0 only rows with expired = 0 remain.
std::expected<QList<QJsonObject>, StoreError> EngineStore::commerceFacts(const QString& userId, bool includeExpired)
{
    auto q = run(QStringLiteral("SELECT record FROM commerce_facts WHERE user_id = ? AND (expired = 0 OR ?)"
                                " ORDER BY position"),
                 {userId, includeExpired ? 1 : 0});
    if (!q)
        return std::unexpected(q.error());
    QList<QJsonObject> out;
    while (q->next())
        out.append(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
    return out;
}

std::expected<void, StoreError> EngineStore::replaceCommerceFacts(const QString& userId,
                                                                  const QList<QJsonObject>& facts)
{
    if (auto r = run(QStringLiteral("DELETE FROM commerce_facts WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    int position = 0;
    for (const QJsonObject& fact : facts) {
        // The expired column is a copy of the record's status, made here so that commerceFacts can
        // filter in SQL without parsing JSON. A fact with no status, or any other status, counts
        // as not expired.
        const bool expired = fact.value(QStringLiteral("status")).toString() == QLatin1String("expired");
        auto r = run(
            QStringLiteral("INSERT INTO commerce_facts (user_id, position, record, expired) VALUES (?, ?, ?, ?)"),
            {userId, position++, compactJson(fact), expired ? 1 : 0});
        if (!r)
            return std::unexpected(r.error());
    }
    return {};
}

} // namespace orvane::engine
