#include "engine/EngineStatus.h"

namespace orvane {

json::Decoded<EngineStatus> EngineStatus::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    EngineStatus s;
    r.readOr("version", s.version);
    r.readOr("message_count", s.messageCount);
    r.readOr("suggestion_count", s.suggestionCount);
    r.readOr("active_groups", s.activeGroups);
    r.read("open_suggestions", s.openSuggestions);
    r.readOr("sources_connected", s.sourcesConnected);
    r.read("backfill_status", s.backfillStatus);
    return r.finish(std::move(s));
}

QJsonObject EngineStatus::encode() const
{
    QJsonObject o;
    json::put(o, "version", version);
    json::put(o, "message_count", messageCount);
    json::put(o, "suggestion_count", suggestionCount);
    json::put(o, "active_groups", activeGroups);
    json::put(o, "open_suggestions", openSuggestions);
    json::put(o, "sources_connected", sourcesConnected);
    json::put(o, "backfill_status", backfillStatus);
    return o;
}

std::optional<QString> EngineState::errorMessage() const
{
    if (const auto* e = std::get_if<Error>(&m_value))
        return e->message;
    return std::nullopt;
}

json::Decoded<VersionInfo> VersionInfo::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    VersionInfo v;
    r.read("version", v.version).read("api_version", v.apiVersion).read("python_version", v.pythonVersion);
    r.read("git_sha", v.gitSha);
    return r.finish(std::move(v));
}

QJsonObject VersionInfo::encode() const
{
    QJsonObject o;
    json::put(o, "version", version);
    json::put(o, "api_version", apiVersion);
    json::put(o, "python_version", pythonVersion);
    json::put(o, "git_sha", gitSha);
    return o;
}

json::Decoded<ContactCardPhone> ContactCardPhone::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    ContactCardPhone p;
    r.read("identifier", p.identifier).read("verified", p.verified).read("verified_at", p.verifiedAt);
    return r.finish(std::move(p));
}

QJsonObject ContactCardPhone::encode() const
{
    QJsonObject o;
    json::put(o, "identifier", identifier);
    json::put(o, "verified", verified);
    json::put(o, "verified_at", verifiedAt);
    return o;
}

json::Decoded<ContactCardEmail> ContactCardEmail::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    ContactCardEmail e;
    r.read("identifier", e.identifier).read("is_primary", e.isPrimary).read("verified", e.verified);
    r.read("verified_at", e.verifiedAt);
    return r.finish(std::move(e));
}

QJsonObject ContactCardEmail::encode() const
{
    QJsonObject o;
    json::put(o, "identifier", identifier);
    json::put(o, "is_primary", isPrimary);
    json::put(o, "verified", verified);
    json::put(o, "verified_at", verifiedAt);
    return o;
}

json::Decoded<ContactCard> ContactCard::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    ContactCard c;
    r.read("phone", c.phone).read("emails", c.emails).read("discoverability_enabled", c.discoverabilityEnabled);
    return r.finish(std::move(c));
}

QJsonObject ContactCard::encode() const
{
    QJsonObject o;
    json::put(o, "phone", phone);
    json::put(o, "emails", emails);
    json::put(o, "discoverability_enabled", discoverabilityEnabled);
    return o;
}

} // namespace orvane
