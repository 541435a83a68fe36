/*
 * Converts the status, version and contact card replies between JSON and their structs. Each
 * struct has one table of fields, and its decode and encode both go through that table, so a key
 * is spelled in one place for both directions. The table also decides how strict decoding is: a
 * required key must be there, a defaulted one falls back to the member's default, and an optional
 * one may be absent. A member that is missing from its table is neither read nor written.
 */
#include "engine/EngineStatus.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// An empty object decodes to zero counts and no sources, with the two optional members unset. A
// count sent as text, such as "message_count": "5", fails the whole decode.
const auto kEngineStatusFields = json::fields<EngineStatus>(
    json::defaulted("version", &EngineStatus::version), json::defaulted("message_count", &EngineStatus::messageCount),
    json::defaulted("suggestion_count", &EngineStatus::suggestionCount),
    json::defaulted("active_groups", &EngineStatus::activeGroups),
    json::optional("open_suggestions", &EngineStatus::openSuggestions),
    json::defaulted("sources_connected", &EngineStatus::sourcesConnected),
    json::optional("backfill_status", &EngineStatus::backfillStatus));

// Stricter than the status table: a reply that lacks one of the three versions is refused, and
// only the commit hash may be absent.
const auto kVersionInfoFields = json::fields<VersionInfo>(json::required("version", &VersionInfo::version),
                                                          json::required("api_version", &VersionInfo::apiVersion),
                                                          json::required("python_version", &VersionInfo::pythonVersion),
                                                          json::optional("git_sha", &VersionInfo::gitSha));

// The time of verification is kept as the text received and is not parsed, so an unusual date
// format does not make the card fail.
const auto kContactCardPhoneFields = json::fields<ContactCardPhone>(
    json::required("identifier", &ContactCardPhone::identifier),
    json::required("verified", &ContactCardPhone::verified),
    json::optional("verified_at", &ContactCardPhone::verifiedAt));

const auto kContactCardEmailFields = json::fields<ContactCardEmail>(
    json::required("identifier", &ContactCardEmail::identifier),
    json::required("is_primary", &ContactCardEmail::isPrimary), json::required("verified", &ContactCardEmail::verified),
    json::optional("verified_at", &ContactCardEmail::verifiedAt));

// The phone may be absent, but the list of emails must be present even if it is empty. The two
// tables above describe the nested entries.
const auto kContactCardFields = json::fields<ContactCard>(
    json::optional("phone", &ContactCard::phone), json::required("emails", &ContactCard::emails),
    json::required("discoverability_enabled", &ContactCard::discoverabilityEnabled));

} // namespace

json::Decoded<EngineStatus> EngineStatus::decode(const QJsonValue& value)
{
    return kEngineStatusFields.decode(value);
}

QJsonObject EngineStatus::encode() const
{
    return kEngineStatusFields.encode(*this);
}

// Gives the message only in the error state; offline, starting and running give nullopt. get_if
// returns null instead of throwing when another state is held.
std::optional<QString> EngineState::errorMessage() const
{
    if (const auto* e = std::get_if<Error>(&m_value))
        return e->message;
    return std::nullopt;
}

json::Decoded<VersionInfo> VersionInfo::decode(const QJsonValue& value)
{
    return kVersionInfoFields.decode(value);
}

QJsonObject VersionInfo::encode() const
{
    return kVersionInfoFields.encode(*this);
}

json::Decoded<ContactCardPhone> ContactCardPhone::decode(const QJsonValue& value)
{
    return kContactCardPhoneFields.decode(value);
}

QJsonObject ContactCardPhone::encode() const
{
    return kContactCardPhoneFields.encode(*this);
}

json::Decoded<ContactCardEmail> ContactCardEmail::decode(const QJsonValue& value)
{
    return kContactCardEmailFields.decode(value);
}

QJsonObject ContactCardEmail::encode() const
{
    return kContactCardEmailFields.encode(*this);
}

json::Decoded<ContactCard> ContactCard::decode(const QJsonValue& value)
{
    return kContactCardFields.decode(value);
}

QJsonObject ContactCard::encode() const
{
    return kContactCardFields.encode(*this);
}

} // namespace orvane
