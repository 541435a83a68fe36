#include "engine/Suggestion.h"

namespace orvane {

json::Decoded<Suggestion> Suggestion::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    Suggestion s;
    r.read(QStringLiteral("id"), s.id);
    r.read(QStringLiteral("group_id"), s.groupId);
    r.read(QStringLiteral("action_type"), s.actionType);
    r.read(QStringLiteral("target_app"), s.targetApp);
    r.read(QStringLiteral("text"), s.text);
    r.read(QStringLiteral("score"), s.score);
    r.read(QStringLiteral("context"), s.context);
    r.read(QStringLiteral("search_url"), s.searchUrl);
    r.read(QStringLiteral("type"), s.type);
    r.read(QStringLiteral("person_name"), s.personName);
    r.read(QStringLiteral("platform"), s.platform);
    r.read(QStringLiteral("age_description"), s.ageDescription);
    r.read(QStringLiteral("due_ts"), s.dueTs);
    r.read(QStringLiteral("due_date"), s.dueDate);
    r.read(QStringLiteral("action_url"), s.actionUrl);
    r.read(QStringLiteral("created_at_ms"), s.createdAtMs);
    r.read(QStringLiteral("expires_at_ms"), s.expiresAtMs);
    r.read(QStringLiteral("longevity_tier"), s.longevityTier);
    return r.finish(std::move(s));
}

QJsonObject Suggestion::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("group_id"), groupId);
    json::put(o, QStringLiteral("action_type"), actionType);
    json::put(o, QStringLiteral("target_app"), targetApp);
    json::put(o, QStringLiteral("text"), text);
    json::put(o, QStringLiteral("score"), score);
    json::put(o, QStringLiteral("context"), context);
    json::put(o, QStringLiteral("search_url"), searchUrl);
    json::put(o, QStringLiteral("type"), type);
    json::put(o, QStringLiteral("person_name"), personName);
    json::put(o, QStringLiteral("platform"), platform);
    json::put(o, QStringLiteral("age_description"), ageDescription);
    json::put(o, QStringLiteral("due_ts"), dueTs);
    json::put(o, QStringLiteral("due_date"), dueDate);
    json::put(o, QStringLiteral("action_url"), actionUrl);
    json::put(o, QStringLiteral("created_at_ms"), createdAtMs);
    json::put(o, QStringLiteral("expires_at_ms"), expiresAtMs);
    json::put(o, QStringLiteral("longevity_tier"), longevityTier);
    return o;
}

} // namespace orvane
