#include "graph/PersonInfo.h"

#include "foundation/json/Fields.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

const auto kPersonIdentifierInfoFields = json::fields<PersonIdentifierInfo>(
    json::required("platform", &PersonIdentifierInfo::platform),
    json::required("identifier", &PersonIdentifierInfo::identifier),
    json::required("type", &PersonIdentifierInfo::type));

const auto kPersonInfoFields = json::fields<PersonInfo>(
    json::required("id", &PersonInfo::id),
    json::defaulted("name", &PersonInfo::name),
    json::defaulted("identifiers", &PersonInfo::identifiers));

const auto kPersonsListResponseFields = json::fields<PersonsListResponse>(
    json::required("persons", &PersonsListResponse::persons));

} // namespace

json::Decoded<PersonIdentifierInfo> PersonIdentifierInfo::decode(const QJsonValue& value)
{
    return kPersonIdentifierInfoFields.decode(value);
}

size_t qHash(const PersonIdentifierInfo& handle, size_t seed) noexcept
{
    return RecordHash(seed).add(handle.platform).add(handle.identifier).add(handle.type).value();
}

json::Decoded<PersonInfo> PersonInfo::decode(const QJsonValue& value)
{
    return kPersonInfoFields.decode(value);
}

json::Decoded<PersonsListResponse> PersonsListResponse::decode(const QJsonValue& value)
{
    return kPersonsListResponseFields.decode(value);
}

} // namespace orvane
