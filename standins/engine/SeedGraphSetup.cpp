/*
 * Turns an account's "graph_setup" list into stages for the store, keeping their order. Each stage
 * is checked and its times resolved before the single replace call, so one bad stage keeps the
 * whole list out.
 */
#include "Seed.h"

#include "EngineStore.h"

#include <QJsonArray>

namespace orvane::engine {

std::optional<QString> seedGraphSetup(EngineStore& store, const QString& userId, const QJsonObject& account,
                                      qint64 nowMs)
{
    const QJsonValue list = account.value(QStringLiteral("graph_setup"));
    if (!list.isUndefined() && !list.isArray())
        return QStringLiteral("graph_setup must be a list of stages");
    QJsonArray stages;
    // Taken by value because resolveSeedTimes changes it in place further down.
    for (QJsonValue value : list.toArray()) {
        const QJsonObject stage = value.toObject();
        // toInteger() gives 0 for a fraction, so reads of 2.5 fails the "less than 1" test just as
        // 0 does.
        const QJsonValue reads = stage.value(QStringLiteral("reads"));
        // A missing or wrongly typed setup becomes an empty object and then fails on its state.
        const QJsonObject setup = stage.value(QStringLiteral("setup")).toObject();
        // The keys the app requires, so a bad seed fails here rather than in the app.
        if (!value.isObject() || !reads.isDouble() || reads.toInteger() < 1
            || !setup.value(QStringLiteral("state")).isString() || !setup.value(QStringLiteral("sources")).isArray()
            || !setup.value(QStringLiteral("scoring")).toObject().value(QStringLiteral("status")).isString())
            return QStringLiteral(
                "every graph_setup stage needs reads (1 or more) and a setup with a state, sources and "
                "a scoring status");
        if (auto problem = resolveSeedTimes(value, nowMs))
            return QStringLiteral("graph_setup: %1").arg(*problem);
        stages.append(value);
    }
    if (auto r = store.replaceGraphSetup(userId, stages); !r)
        return r.error().message;
    return std::nullopt;
}

} // namespace orvane::engine
