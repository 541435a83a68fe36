/*
 * Decodes the list of people and the handles each of them carries. Three field tables mirror the
 * nesting: the response holds persons, a person holds identifiers, and a handle is three texts.
 * Both decoding routes share these tables, so a changed key changes for both at once.
 */
#include "graph/PersonInfo.h"

#include "foundation/json/FastReader.h"
#include "foundation/json/Fields.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

// All three texts together make up a handle's identity, so none of them may be missing.
const auto kPersonIdentifierInfoFields = json::fields<PersonIdentifierInfo>(
    json::required("platform", &PersonIdentifierInfo::platform),
    json::required("identifier", &PersonIdentifierInfo::identifier),
    json::required("type", &PersonIdentifierInfo::type));

// A person needs an id but may come without a name or handles. Neither member is optional, so
// readers test for an empty name or list instead.
const auto kPersonInfoFields = json::fields<PersonInfo>(json::required("id", &PersonInfo::id),
                                                        json::defaulted("name", &PersonInfo::name),
                                                        json::defaulted("identifiers", &PersonInfo::identifiers));

const auto kPersonsListResponseFields = json::fields<PersonsListResponse>(
    json::required("persons", &PersonsListResponse::persons));

} // namespace

json::Decoded<PersonIdentifierInfo> PersonIdentifierInfo::decode(const QJsonValue& value)
{
    return kPersonIdentifierInfoFields.decode(value);
}

bool PersonIdentifierInfo::decodeFast(json::FastValue& value, PersonIdentifierInfo& out)
{
    return json::readFast(kPersonIdentifierInfoFields, value, out);
}

// Must cover the same three fields as operator==, because a handle serves as its own id. The same
// identifier on two platforms is two handles.
size_t qHash(const PersonIdentifierInfo& handle, size_t seed) noexcept
{
    return RecordHash(seed).add(handle.platform).add(handle.identifier).add(handle.type).value();
}

json::Decoded<PersonInfo> PersonInfo::decode(const QJsonValue& value)
{
    return kPersonInfoFields.decode(value);
}

bool PersonInfo::decodeFast(json::FastValue& value, PersonInfo& out)
{
    return json::readFast(kPersonInfoFields, value, out);
}

json::Decoded<PersonsListResponse> PersonsListResponse::decode(const QJsonValue& value)
{
    return kPersonsListResponseFields.decode(value);
}

bool PersonsListResponse::decodeFast(json::FastValue& value, PersonsListResponse& out)
{
    return json::readFast(kPersonsListResponseFields, value, out);
}

} // namespace orvane
