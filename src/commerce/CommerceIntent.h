#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The server's record of one thing the user wants to buy; `id` is the path key of every intent endpoint. Status and
// confidence are the server's, passed through as they come.
struct CommerceIntent {
    QString id;
    std::optional<QString> suggestionId; // the suggestion it was made from
    QString sourcePlatform;
    QString productQuery; // the search phrase for the product
    qint64 quantity = 0;
    QString status;
    double confidence = 0;
    QString sourceExcerpt;

    static json::Decoded<CommerceIntent> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// Reply of the from-suggestion call.
struct CommerceIntentResponse {
    CommerceIntent intent;

    static json::Decoded<CommerceIntentResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
