/*
 * Reads what the seed says is believed about an account, checks it and hands it to the store as
 * one beliefs row and one list of commerce facts. Each list goes through the same reader, which
 * checks the required texts and resolves ages; belief dates then get a second pass, as they are
 * days and not ages. Both store calls come after the last check, so a bad entry leaves the stored
 * data as it was.
 */
#include "Seed.h"

#include "EngineStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

namespace orvane::engine {

namespace {

// A belief's date as the seed may write it: "+21d" or "-400d", days from the seeding day, becomes that day
// ("yyyy-MM-dd", UTC); any other text is a partial date served as written.
std::optional<QString> resolveBeliefDate(QJsonValue& value, qint64 nowMs)
{
    // The sign is required and at most five digits match, so "21d" and "+100000d" count as plain
    // text and are served as written.
    static const QRegularExpression relative(QStringLiteral("^([+-])([0-9]{1,5})d$"));
    if (!value.isString())
        return QStringLiteral("must be a text");
    const QRegularExpressionMatch match = relative.match(value.toString());
    if (match.hasMatch()) {
        const qint64 days = match.captured(2).toLongLong() * (match.captured(1) == u"-" ? -1 : 1);
        // Counts calendar days in UTC, so the time of day drops out: seeding on 2024-03-10 at
        // 23:50 UTC turns "+21d" into "2024-03-31".
        value =
            QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).date().addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    }
    return std::nullopt;
}

// The entries of the account's list `key`, each an object with the texts `required`; its times resolved.
std::expected<QList<QJsonObject>, QString> seededList(const QJsonObject& account, const QString& key,
                                                      const QStringList& required, qint64 nowMs)
{
    const QJsonValue list = account.value(key);
    // A missing list is an empty one, so loading replaces the stored entries with none; a null is
    // refused below.
    if (list.isUndefined())
        return QList<QJsonObject>{};
    if (!list.isArray())
        return std::unexpected(QStringLiteral("%1 must be a list").arg(key));
    QList<QJsonObject> out;
    for (const QJsonValue& v : list.toArray()) {
        // With no required fields this loop does not run, and an entry that is not an object
        // becomes an empty one; the caller must then check the entries itself.
        for (const QString& field : required) {
            if (!v.isObject() || !v[field].isString() || v[field].toString().isEmpty())
                return std::unexpected(QStringLiteral("every entry of %1 needs a %2").arg(key, field));
        }
        QJsonValue resolved = v;
        if (auto problem = resolveSeedTimes(resolved, nowMs))
            return std::unexpected(QStringLiteral("%1: %2").arg(key, *problem));
        out.append(resolved.toObject());
    }
    return out;
}

} // namespace

std::optional<QString> seedBeliefs(EngineStore& store, const QString& userId, const QJsonObject& account, qint64 nowMs)
{
    BeliefsRow row;
    const QJsonValue ready = account.value(QStringLiteral("beliefs_ready"));
    if (!ready.isUndefined() && !ready.isBool())
        return QStringLiteral("beliefs_ready must be true or false");
    row.ready = ready.toBool();
    if (const QJsonValue at = account.value(QStringLiteral("beliefs_generated_at")); !at.isUndefined()) {
        // resolveSeedTimes finds times by the ending of their key, so the bare age is wrapped
        // under a key ending in "_at" and taken out again.
        QJsonValue time = QJsonObject{{QStringLiteral("generated_at"), at}};
        if (auto problem = resolveSeedTimes(time, nowMs))
            return QStringLiteral("beliefs_generated_at: %1").arg(*problem);
        row.generatedAt = time[QStringLiteral("generated_at")].toString();
    }

    auto headlines = seededList(account, QStringLiteral("belief_headlines"), {}, nowMs);
    if (!headlines)
        return headlines.error();
    for (const QJsonObject& headline : *headlines) {
        // The rank is a number, which the text check in seededList cannot cover; this also refuses
        // entries that were not objects.
        if (!headline.value(QStringLiteral("rank")).isDouble())
            return QStringLiteral("every entry of belief_headlines needs a rank");
    }
    row.headlines = *headlines;

    auto beliefs = seededList(account, QStringLiteral("beliefs"),
                              {QStringLiteral("belief_key"), QStringLiteral("category")}, nowMs);
    if (!beliefs)
        return beliefs.error();
    for (QJsonObject& belief : *beliefs) {
        // These keys have none of the time endings, so seededList left their values alone.
        for (const char* key : {"since", "until", "event_start", "event_end"}) {
            const QString field = QString::fromLatin1(key);
            QJsonValue date = belief.value(field);
            if (date.isUndefined() || date.isNull())
                continue;
            if (auto problem = resolveBeliefDate(date, nowMs))
                return QStringLiteral("belief %1: %2 %3")
                    .arg(belief.value(QStringLiteral("belief_key")).toString(), field, *problem);
            // The date is a copy, so it has to be written back into the belief.
            belief.insert(field, date);
        }
    }
    row.beliefs = *beliefs;

    auto facts = seededList(account, QStringLiteral("commerce_facts"),
                            {QStringLiteral("fact_key"), QStringLiteral("kind")}, nowMs);
    if (!facts)
        return facts.error();

    if (auto r = store.replaceBeliefs(userId, row); !r)
        return r.error().message;
    if (auto r = store.replaceCommerceFacts(userId, *facts); !r)
        return r.error().message;
    return std::nullopt;
}

} // namespace orvane::engine
