#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// Someone the user knows who is linked to a pick's product.
struct CommerceBuyerPickPerson {
    QString kind;
    QString name; // display name
    QString line; // one line about the person and the product
    std::optional<QString> personId;
    std::optional<QString> purchasedAgo;
    std::optional<QString> sentimentLabel;
    std::optional<QString> domain;
    std::optional<QString> level;

    static json::Decoded<CommerceBuyerPickPerson> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceBuyerPickPerson&) const = default;
};

// The first word of a name split at spaces, or the whole name when it holds no word.
QString firstName(const QString& name);

} // namespace orvane
