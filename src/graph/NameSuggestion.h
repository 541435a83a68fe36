#pragma once

#include "foundation/json/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// A name the service proposes for a person shown only by a handle.
struct NameSuggestion {
    QString id;
    QString person_id;
    QString shown_as;
    QString name;
    std::optional<QString> reason;

    bool operator==(const NameSuggestion&) const = default;

    static json::Decoded<NameSuggestion> decode(const QJsonValue& value);
};

// The reply of GET /persons/name-suggestions.
struct NameSuggestionsResponse {
    QList<NameSuggestion> name_suggestions;

    static json::Decoded<NameSuggestionsResponse> decode(const QJsonValue& value);
};

} // namespace orvane
