#pragma once

#include "foundation/json/Json.h"
#include "foundation/json/JsonHooks.h"

#include <QList>
#include <QString>

namespace orvane {

// One handle of a person. Its value is its identity in a list of handles.
struct PersonIdentifierInfo {
    QString platform;
    QString identifier;
    QString type;

    const PersonIdentifierInfo& id() const { return *this; }

    bool operator==(const PersonIdentifierInfo&) const = default;

    static json::Decoded<PersonIdentifierInfo> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, PersonIdentifierInfo& out);
};

size_t qHash(const PersonIdentifierInfo& handle, size_t seed = 0) noexcept;

// One person of the linked-people list.
struct PersonInfo {
    QString id;
    QString name;
    QList<PersonIdentifierInfo> identifiers;

    bool operator==(const PersonInfo&) const = default;

    static json::Decoded<PersonInfo> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, PersonInfo& out);
};

// The reply of GET /persons/list.
struct PersonsListResponse {
    QList<PersonInfo> persons;

    bool operator==(const PersonsListResponse&) const = default;

    static json::Decoded<PersonsListResponse> decode(const QJsonValue& value);
    // The fast reader's road, from the same field table.
    static bool decodeFast(json::FastValue& value, PersonsListResponse& out);
};

} // namespace orvane
