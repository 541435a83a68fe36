#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// One product the shopping agent proposes for an intent. Every field is optional, and a value of the wrong type fails
// the pick and with it the reply that carries it.
struct CommerceBuyerPick {
    std::optional<QString> candidateId; // the product candidate the pick stands for
    std::optional<bool> prepared;       // the server has prepared checkout for this pick

    static json::Decoded<CommerceBuyerPick> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
