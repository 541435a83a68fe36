// Each account's first graph set-up, served stage by stage as it is read.
#include "EngineStore.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace orvane::engine {

// An empty list removes the set-up, so readGraphSetup gives nullopt. Any other list resets the
// read count, so serving starts again from the first stage.
std::expected<void, StoreError> EngineStore::replaceGraphSetup(const QString& userId, const QJsonArray& stages)
{
    if (stages.isEmpty()) {
        if (auto r = run(QStringLiteral("DELETE FROM graph_setups WHERE user_id = ?"), {userId}); !r)
            return std::unexpected(r.error());
        return {};
    }
    auto r = run(QStringLiteral("INSERT INTO graph_setups (user_id, stages, reads) VALUES (?, ?, 0)"
                                " ON CONFLICT (user_id) DO UPDATE SET stages = excluded.stages, reads = 0"),
                 {userId, QString::fromUtf8(QJsonDocument(stages).toJson(QJsonDocument::Compact))});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

std::expected<std::optional<QJsonObject>, StoreError> EngineStore::readGraphSetup(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT stages, reads FROM graph_setups WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::nullopt;
    const QJsonArray stages = QJsonDocument::fromJson(q->value(0).toString().toUtf8()).array();
    const qint64 reads = q->value(1).toLongLong();
    if (stages.isEmpty())
        return std::nullopt;
    // The last stage is the default and stays in force once every stage's reads are used up.
    QJsonObject reply = stages.last().toObject().value(QStringLiteral("setup")).toObject();
    qint64 served = 0;
    for (const QJsonValue& stage : stages) {
        // The running sum marks the read at which each stage ends. With reads of 2, 1 and 1 the
        // sums are 2, 3 and 4: reads 0 and 1 get the first stage, read 2 the second, and read 3
        // onwards the third. A stage with zero or no reads is skipped unless it is last.
        served += stage.toObject().value(QStringLiteral("reads")).toInteger();
        if (reads < served) {
            reply = stage.toObject().value(QStringLiteral("setup")).toObject();
            break;
        }
    }
    // Counting after the choice lets the first read see 0. If the update fails, the reply is
    // withheld.
    if (auto r = run(QStringLiteral("UPDATE graph_setups SET reads = reads + 1 WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    return reply;
}

} // namespace orvane::engine
